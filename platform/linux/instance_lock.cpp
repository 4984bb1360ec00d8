#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/errno_error.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {

InstanceLock::Attempt InstanceLock::take(const std::filesystem::path& file) {
    // A holder that lets go removes the file first: whoever locked the removed file then finds
    // another file (or none) under the name, and tries again on what is there now.
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) return {nullptr, false, last_error()};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return {nullptr, true, {}};
            return {nullptr, false, last_error()};
        }
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) != 0) return {nullptr, false, last_error()};
        if (::lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return {std::unique_ptr<InstanceLock>(new InstanceLock(file, fd.release())), false, {}};
    }
    return {nullptr, false, std::make_error_code(std::errc::resource_unavailable_try_again)};
}

InstanceLock::~InstanceLock() {
    ::unlink(path_.c_str());
    ::close(static_cast<int>(handle_));
}

} // namespace tessaly::platform
