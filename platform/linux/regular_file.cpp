/*
 * Opens a path for reading only when it is a regular file, and owns the descriptor until it is
 * closed or moved away. The type is tested by name before the open and on the descriptor after it;
 * reads and seeks then share that descriptor's file position.
 */
#include "platform/regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/linux/errno_error.hpp"

namespace tessaly::platform {

namespace {} // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path, std::error_code* error) {
    const auto fail = [&](std::error_code ec) -> std::optional<ReadOnlyFile> {
        if (error) *error = ec;
        return std::nullopt;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(last_error());
    // A pipe would block the open, a device might act on it: only regular files are opened.
    if (!S_ISREG(st.st_mode)) return fail(std::make_error_code(std::errc::invalid_argument));
    // Non-blocking and checked again, for a file swapped for something else since the status.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(last_error());
    if (::fstat(fd, &st) != 0) {
        const auto ec = last_error();
        ::close(fd);
        return fail(ec);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(std::make_error_code(std::errc::invalid_argument));
    }
    // The size comes from the second status, so it describes the file actually opened, as it was
    // at that moment.
    return ReadOnlyFile(fd, static_cast<std::uint64_t>(st.st_size), path);
}

// The source is left with -1, so its destructor closes nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), path_(std::move(other.path_)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        // Frees the descriptor held so far, which would leak once overwritten.
        close();
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

void ReadOnlyFile::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

std::optional<std::size_t> ReadOnlyFile::read(void* buffer, std::size_t count) {
    // Repeats only when a signal interrupted the call. The result may be less than count, and 0
    // means end of file.
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, count);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

bool ReadOnlyFile::seek(std::uint64_t offset) {
    return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::filesystem::path ReadOnlyFile::reopen_path() const {
    static const bool proc = [] {
        std::error_code ec;
        return std::filesystem::is_directory("/proc/self/fd", ec);
    }();
    if (!proc) return path_; // already checked to be a regular file
    // Descriptor 7 gives /proc/self/fd/7, which still leads to the opened file after a rename, but
    // only while this object keeps it open.
    return "/proc/self/fd/" + std::to_string(handle_);
}

} // namespace tessaly::platform
