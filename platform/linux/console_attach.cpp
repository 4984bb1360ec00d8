#include "platform/console_attach.hpp"

namespace tessaly::platform {

// A Linux program writes to the streams it inherited, wherever it was started from.
ConsoleOutput attach_console_output() {
    return ConsoleOutput::given;
}

} // namespace tessaly::platform
