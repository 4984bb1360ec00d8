#include "platform/state_folder.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tessaly::platform {

std::filesystem::path state_folder() {
    // The base directory specification wants an absolute path; a relative one is ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "tessaly";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) return {};
    return std::filesystem::path(home) / ".local" / "state" / "tessaly";
}

} // namespace tessaly::platform
