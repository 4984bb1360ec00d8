#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux/errno_error.hpp"
#include "platform/linux/stat_helpers.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {
namespace {

std::string temp_name_for(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string name(".");
    name.append(target.filename().string()).append(".tmp-").append(suffix);
    return name;
}

// The file a chain of symbolic links ends at; `target` itself when it is no link. A loop or a
// chain too long is left to the final rename to report.
std::filesystem::path resolve_links(std::filesystem::path target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return target;
        link.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(link);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

} // namespace

std::error_code write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes) {
    const auto target = resolve_links(link_or_file);
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const auto temp = dir / temp_name_for(target);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::error_code ec;
    {
        UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out) return last_error();
        if (replacing) {
            // The owner first: a change of owner may clear the set-id bits that the mode then restores.
            // Only root may give a file away, so a failure there keeps the writer's own ownership.
            if (::fchown(out.get(), old.st_uid, old.st_gid) != 0) (void)::fchown(out.get(), old.st_uid, -1);
            if (::fchmod(out.get(), old.st_mode & 07777) != 0) ec = last_error();
        }
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0 && !ec) {
            const ssize_t n = ::write(out.get(), p, left);
            if (n < 0) {
                if (errno != EINTR) ec = last_error();
                continue;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (!ec && ::fsync(out.get()) != 0) ec = last_error();
        // A close can report a late write error, so its result counts.
        if (!ec && ::close(out.release()) != 0) ec = last_error();
    }
    if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = last_error();
    if (ec) ::unlink(temp.c_str());
    return ec;
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) ==
        0)
        return {};
    if (errno != ENOSYS && errno != EINVAL) return last_error();
#endif
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) {
        const auto link_error = last_error();
        if (link_error == std::errc::file_exists || link_error == std::errc::cross_device_link)
            return link_error;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(to, ec)))
            return std::make_error_code(std::errc::file_exists);
        if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
        return {};
    }
    if (::unlink(from.c_str()) != 0) return last_error();
    return {};
}

FileKind file_kind(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileKind::none;
    return kind_of(st.st_mode);
}

std::optional<FileSignature> file_signature(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return signature_of(st);
}

RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    RegularFileRead result;
    struct stat st {};
    // Opening a FIFO or a device could block or have effects of its own, so the kind is checked first.
    if (::stat(path.c_str(), &st) != 0) {
        result.error = last_error();
        return result;
    }
    result.kind = kind_of(st.st_mode);
    if (result.kind != FileKind::regular) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) {
        result.error = last_error();
        return result;
    }
    // The path may have been swapped for something else between the two looks.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.kind = ::fstat(in.get(), &st) == 0 ? kind_of(st.st_mode) : FileKind::other;
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        result.error = std::make_error_code(std::errc::file_too_large);
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
        // One byte more than the limit is asked for, so a file that grew past it is noticed.
        if (got == result.bytes.size()) {
            if (got > max_bytes) break;
            result.bytes.resize(std::min<std::uint64_t>(max_bytes + 1, got + (got / 2) + 4096));
        }
        const ssize_t n = ::read(in.get(), result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = last_error();
            result.bytes.clear();
            return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > max_bytes) {
        result.error = std::make_error_code(std::errc::file_too_large);
        result.bytes.clear();
        return result;
    }
    result.bytes.resize(got);
    return result;
}

} // namespace tessaly::platform
