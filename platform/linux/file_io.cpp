#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/linux/unique_fd.hpp"

namespace tessaly::platform {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::string temp_name_for(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string name(".");
    name.append(target.filename().string()).append(".tmp-").append(suffix);
    return name;
}

} // namespace

std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const auto temp = dir / temp_name_for(target);
    std::error_code ec;
    {
        UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out) return last_error();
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

} // namespace tessaly::platform
