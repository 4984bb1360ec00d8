#pragma once

#include <string>

namespace tessaly::platform {

// Asks the system to treat the process as DPI aware (value 1: system aware). Failures are ignored.
void declare_dpi_awareness();

// Gives the process its own taskbar identity so its windows group under the program's icon.
void set_app_user_model_id(const std::string& id);

// True where the process runs as the superuser (an effective uid of 0), which a desktop
// program must not; false on Windows, whose journal needs administrator rights.
bool running_as_superuser();

} // namespace tessaly::platform
