#include "platform/file_content.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/errno_error.hpp"
#include "platform/linux/stat_helpers.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {
namespace {

// 1 MiB is the largest single read, and a stop request is noticed only between two reads.
constexpr std::size_t PIECE = std::size_t{1} << 20;

// An empty fd tells the callers that opening failed and that run.error says why.
struct Opened {
    UniqueFd fd;
    struct stat st {};
};

// Looks before it opens: a FIFO or a device is never opened, and a regular file is opened without
// blocking, so neither a pipe without a writer nor a swapped-in device can hang the caller.
Opened open_regular(const std::filesystem::path& path, ContentRun& run) {
    Opened opened;
    if (::stat(path.c_str(), &opened.st) != 0) {
        run.error = last_error();
        return opened;
    }
    run.kind = kind_of(opened.st.st_mode);
    if (run.kind != FileKind::regular) {
        run.error = std::make_error_code(run.kind == FileKind::directory ? std::errc::is_a_directory
                                                                         : std::errc::invalid_argument);
        return opened;
    }
    opened.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.fd) {
        run.error = last_error();
        return opened;
    }
    if (::fstat(opened.fd.get(), &opened.st) != 0 || !S_ISREG(opened.st.st_mode)) {
        run.kind = kind_of(opened.st.st_mode);
        run.error = std::make_error_code(std::errc::invalid_argument);
        opened.fd.reset();
        return opened;
    }
    run.before = signature_of(opened.st);
    return opened;
}

// Calls `range` for each stretch of stored data and `hole` for each stretch between them, in
// order, up to `size`. A file system without SEEK_DATA gives one stretch of data.
std::error_code walk_extents(int fd, off_t size, const std::function<std::error_code(off_t, off_t)>& range,
                             const std::function<void(off_t)>& hole) {
    off_t pos = 0;
    while (pos < size) {
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                data = size; // only a hole is left
            else if (errno == EINVAL || errno == ENOTSUP)
                data = pos;
            else
                return last_error();
        }
        if (data > size) data = size;
        if (data > pos) hole(data - pos);
        if (data >= size) break;
        off_t end = ::lseek(fd, data, SEEK_HOLE);
        if (end < 0 || end > size) end = size;
        if (const auto ec = range(data, end - data)) return ec;
        pos = end;
    }
    return {};
}

// Reads [offset, offset + length) piece by piece, handing each piece to `piece`.
std::error_code read_range(int fd, off_t offset, off_t length, std::vector<char>& buffer,
                           std::stop_token stop,
                           const std::function<std::error_code(const char*, std::size_t, off_t)>& piece) {
    while (length > 0) {
        if (stop.stop_requested()) return std::make_error_code(std::errc::operation_canceled);
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(length, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(fd, buffer.data(), want, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) return {}; // shrunk while read: the signatures tell
        if (const auto ec = piece(buffer.data(), static_cast<std::size_t>(got), offset)) return ec;
        offset += got;
        length -= got;
    }
    return {};
}

// A short write goes on where it stopped: if 600 of 1000 bytes were taken, the other 400 go to
// offset + 600. Explicit offsets also let the copy skip holes without writing them.
std::error_code write_all(int fd, const char* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return {};
}

// Also runs after a failed or cancelled read. When fstat fails, run.after keeps its earlier value.
void finish(ContentRun& run, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) run.after = signature_of(st);
}

std::error_code stream(int fd, off_t size, ContentSink& sink, std::stop_token stop) {
    std::vector<char> buffer(PIECE);
    return walk_extents(
        fd, size,
        [&](off_t offset, off_t length) {
            return read_range(fd, offset, length, buffer, stop, [&](const char* bytes, std::size_t n, off_t) {
                sink.data(bytes, n);
                return std::error_code{};
            });
        },
        [&](off_t length) { sink.zeros(static_cast<std::uint64_t>(length)); });
}

} // namespace

ContentRun read_content(const std::filesystem::path& path, ContentSink& sink, std::stop_token stop) {
    ContentRun run;
    Opened source = open_regular(path, run);
    if (!source.fd) return run;
    run.error = stream(source.fd.get(), source.st.st_size, sink, stop);
    finish(run, source.fd.get());
    return run;
}

std::filesystem::path partial_copy_name(const std::filesystem::path& folder) {
    // One generator per thread needs no lock. The suffix is 16 hex digits and the closing NUL.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    return folder / (std::string(PARTIAL_COPY_PREFIX) + suffix);
}

PartialCopy::PartialCopy(PartialCopy&& other) noexcept
    : run(std::move(other.run)), path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)),
      source_handle_(std::exchange(other.source_handle_, -1)), committed_(other.committed_) {
    std::copy(std::begin(other.source_times_), std::end(other.source_times_), source_times_);
}

PartialCopy::~PartialCopy() {
    if (source_handle_ >= 0) ::close(static_cast<int>(source_handle_));
    if (handle_ < 0) return;
    if (!committed_) ::unlink(path_.c_str());
    ::close(static_cast<int>(handle_));
}

std::error_code PartialCopy::commit(const std::filesystem::path& final_path) {
    if (handle_ < 0 || run.error)
        return run.error ? run.error : std::make_error_code(std::errc::bad_file_descriptor);
    const struct timespec times[2] = {
        {static_cast<time_t>(source_times_[0]), static_cast<long>(source_times_[1])},
        {static_cast<time_t>(source_times_[2]), static_cast<long>(source_times_[3])}};
    if (::futimens(static_cast<int>(handle_), times) != 0) return last_error();
    const auto ec = rename_no_replace(path_, final_path);
    if (!ec) {
        committed_ = true;
        path_ = final_path;
    }
    return ec;
}

std::size_t PartialCopy::read_back(std::uint64_t offset, char* into, std::size_t size,
                                   std::error_code& error) const {
    error.clear();
    if (handle_ < 0) {
        error = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(handle_), into, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            error = last_error();
            return 0;
        }
    }
}

std::error_code PartialCopy::remove_source(const std::filesystem::path& from) {
    if (source_handle_ < 0 || !run.before) return std::make_error_code(std::errc::bad_file_descriptor);
    const int fd = static_cast<int>(source_handle_);
    // A writer that pauses (a download waiting for the network) leaves the times as the copy read
    // them, and would go on writing into the removed file. A read lease is refused while anyone
    // has the file open for writing, and while it is held, opening it for writing waits: so no
    // writer is cut off. Without a lease (not the user's file, a file system without them) the
    // times alone decide. A writer opening it meanwhile breaks the lease with a signal, SIGIO
    // unless told otherwise, which would end the program: SIGURG is ignored unless handled.
    const bool leased = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (!leased && errno == EAGAIN) return still_being_written();
    struct LeaseRelease {
        int fd;
        bool held;
        ~LeaseRelease() {
            if (held) ::fcntl(fd, F_SETLEASE, F_UNLCK);
        }
    } release{fd, leased};
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) return last_error();
    if (::lstat(from.c_str(), &named) != 0) return last_error();
    // The open file tells of writes through any descriptor; the name tells that it was not
    // replaced meanwhile. Both must be what the copy read, just before the name goes.
    if (!(signature_of(held) == *run.before) || !(signature_of(named) == *run.before))
        return still_being_written();
    if (::unlink(from.c_str()) != 0) return last_error();
    return {};
}

PartialCopy copy_content(const std::filesystem::path& from, const std::filesystem::path& folder,
                         ContentSink& sink, std::stop_token stop) {
    PartialCopy copy;
    Opened source = open_regular(from, copy.run);
    if (!source.fd) return copy;
    for (int attempt = 0; attempt < 16 && copy.handle_ < 0; ++attempt) {
        copy.path_ = partial_copy_name(folder);
        const int fd = ::open(copy.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            copy.handle_ = fd;
        else if (errno != EEXIST)
            break;
    }
    if (copy.handle_ < 0) {
        copy.run.error = last_error();
        return copy;
    }
    const int out = static_cast<int>(copy.handle_);
    ::flock(out, LOCK_EX); // held until the copy is committed or removed

    auto& run = copy.run;
    const off_t size = source.st.st_size;
    if (::ioctl(out, FICLONE, source.fd.get()) == 0) {
        // The blocks are shared; what the copy holds is read back for the caller's check.
        run.error = stream(out, size, sink, stop);
    } else {
        std::vector<char> buffer(PIECE);
        run.error = walk_extents(
            source.fd.get(), size,
            [&](off_t offset, off_t length) {
                return read_range(source.fd.get(), offset, length, buffer, stop,
                                  [&](const char* bytes, std::size_t n, off_t at) {
                                      sink.data(bytes, n);
                                      return write_all(out, bytes, n, at);
                                  });
            },
            [&](off_t length) { sink.zeros(static_cast<std::uint64_t>(length)); });
        // A trailing hole is made by the length alone.
        if (!run.error && ::ftruncate(out, size) != 0) run.error = last_error();
    }
    if (!run.error) {
        // The copy is read by whoever could read the source, and no one else: its owner and group
        // are kept where this user may keep them, and the group's rights go when the group cannot be.
        mode_t mode = source.st.st_mode & 07777;
        if (::fchown(out, source.st.st_uid, source.st.st_gid) != 0 &&
            ::fchown(out, static_cast<uid_t>(-1), source.st.st_gid) != 0)
            mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
        if (::fchmod(out, mode) != 0) run.error = last_error();
    }
    const struct timespec times[2] = {source.st.st_atim, source.st.st_mtim};
    copy.source_times_[0] = times[0].tv_sec;
    copy.source_times_[1] = times[0].tv_nsec;
    copy.source_times_[2] = times[1].tv_sec;
    copy.source_times_[3] = times[1].tv_nsec;
    if (!run.error && ::futimens(out, times) != 0) run.error = last_error();
    finish(run, source.fd.get());
    copy.source_handle_ = source.fd.release();
    return copy;
}

int remove_stale_copies(const std::filesystem::path& folder) {
    int removed = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const std::string prefix = PARTIAL_COPY_PREFIX;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with(prefix)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const auto& name : names) {
        const auto path = folder / name;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) continue;
        // A copy under way holds its lock; only one whose writer is gone can be taken.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace tessaly::platform
