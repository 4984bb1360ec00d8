/*
 * Finds the folder of the running program through procfs; empty when the link cannot be read.
 */
#include "platform/executable.hpp"

#include <system_error>

namespace tessaly::platform {

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

} // namespace tessaly::platform
