#pragma once

#include <string>

namespace tessaly::platform {

// Asks the system to treat the process as DPI aware (value 1: system aware). Failures are ignored.
void declare_dpi_awareness();

// Gives the process its own taskbar identity so its windows group under the program's icon.
void set_app_user_model_id(const std::string& id);

} // namespace tessaly::platform
