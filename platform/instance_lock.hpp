#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tessaly::platform {

// A lock on a file that the system itself lets go when the holding process ends, however it ends
// (exit, kill, crash). Nothing about the holder is written or compared, so a later process given
// the same number (Wine hands out small ones again and again) never counts as the holder.
// Linux: flock on the file; Windows: LockFileEx on a handle that shares reading and deleting.
class InstanceLock {
public:
    ~InstanceLock(); // removes the file, then lets go of the lock
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::filesystem::path& path() const { return path_; }

    struct Attempt {
        std::unique_ptr<InstanceLock> lock; // set when taken
        bool held_by_another = false;       // a running process holds it
        std::error_code error;              // neither: the file cannot be made or locked
    };
    // Creates the file when it is missing and takes its lock without waiting.
    static Attempt take(const std::filesystem::path& file);

private:
    InstanceLock(std::filesystem::path path, std::intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}

    std::filesystem::path path_;
    std::intptr_t handle_; // the descriptor or the HANDLE
};

} // namespace tessaly::platform
