#pragma once
// Small file systems of a test's own (a full disk, a second volume): tmpfs mounts in a mount
// namespace of the test process, so that nothing else on the machine sees them. Linux, as root.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace tessaly::test {

// Gives this process a mount namespace of its own whose mounts reach nowhere else; the reason,
// for a skip, when it cannot.
inline std::optional<std::string> enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace: " + std::string(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make / private";
    return std::nullopt;
}

// Makes the folder `at` and mounts a tmpfs there with `options` ("size=2m"); the reason, for a
// skip, when it cannot.
inline std::optional<std::string> mount_tmpfs(const std::filesystem::path& at, const std::string& options) {
    std::filesystem::create_directory(at);
    if (::mount("tessaly-test", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return "cannot mount tmpfs: " + std::string(std::strerror(errno));
    return std::nullopt;
}

} // namespace tessaly::test
