#include "platform/file_times.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaly::platform {

std::optional<FileTimes> read_file_times(const std::string& path) {
    // Linux paths are bytes, so the UTF-8 text is the path itself.
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        FileTimes t;
        t.size = stx.stx_size;
        t.modified = stx.stx_mtime.tv_sec;
        t.accessed = stx.stx_atime.tv_sec;
        // ext4, xfs, btrfs and tmpfs keep a birth time; other file systems leave the bit clear.
        t.created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : t.modified;
        return t;
    }
    if (errno != ENOSYS) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileTimes{static_cast<std::uint64_t>(st.st_size), st.st_mtime, st.st_mtime, st.st_atime};
}

LocalDate local_date(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

} // namespace tessaly::platform
