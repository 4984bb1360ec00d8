#include "platform/process_identity.hpp"

#include <unistd.h>

namespace tessaly::platform {

// Linux desktops have neither call: DPI scaling comes from the toolkit, and the window
// class (set by Qt from the desktop file name) already groups the windows.
void declare_dpi_awareness() {}

void set_app_user_model_id(const std::string&) {}

bool running_as_superuser() {
    return ::geteuid() == 0;
}

} // namespace tessaly::platform
