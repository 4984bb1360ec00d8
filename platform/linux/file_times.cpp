#include "platform/file_times.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaly::platform {
namespace {

using namespace std::chrono;

SystemTime from_timestamp(std::int64_t seconds, std::uint32_t nanoseconds) {
    return SystemTime(
        duration_cast<system_clock::duration>(std::chrono::seconds(seconds) + nanoseconds * 1ns));
}

std::optional<struct statx> query(const std::filesystem::path& path, unsigned mask, std::error_code* error) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, mask, &st) != 0) {
        if (error) *error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    if (error) error->clear();
    return st;
}

} // namespace

std::optional<SystemTime> file_creation_time(const std::filesystem::path& path, std::error_code* error) {
    // ext4, xfs, btrfs and tmpfs keep a birth time; older or foreign file systems do not.
    const auto st = query(path, STATX_BTIME | STATX_MTIME, error);
    if (!st) return std::nullopt;
    if (st->stx_mask & STATX_BTIME) return from_timestamp(st->stx_btime.tv_sec, st->stx_btime.tv_nsec);
    if (st->stx_mask & STATX_MTIME) return from_timestamp(st->stx_mtime.tv_sec, st->stx_mtime.tv_nsec);
    return std::nullopt;
}

std::optional<SystemTime> file_modification_time(const std::filesystem::path& path, std::error_code* error) {
    const auto st = query(path, STATX_MTIME, error);
    if (!st || !(st->stx_mask & STATX_MTIME)) return std::nullopt;
    return from_timestamp(st->stx_mtime.tv_sec, st->stx_mtime.tv_nsec);
}

std::optional<LocalDateTime> to_local_time(SystemTime when) {
    const auto whole = floor<seconds>(when);
    const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    return LocalDateTime{tm.tm_year + 1900,
                         tm.tm_mon + 1,
                         tm.tm_mday,
                         tm.tm_hour,
                         tm.tm_min,
                         tm.tm_sec,
                         static_cast<int>(duration_cast<microseconds>(when - whole).count())};
}

std::optional<SystemTime> from_local_time(const LocalDateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1; // let the system decide whether daylight saving applies
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    return system_clock::from_time_t(t) + microseconds(local.microsecond);
}

std::optional<FileTimes> read_file_times(const std::string& path) {
    // Linux paths are bytes, so the UTF-8 text is the path itself.
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
        FileTimes t;
        t.size = stx.stx_size;
        t.modified = stx.stx_mtime.tv_sec;
        t.accessed = stx.stx_atime.tv_sec;
        t.created = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime.tv_sec : t.modified;
        return t;
    }
    if (errno != ENOSYS) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileTimes{static_cast<std::uint64_t>(st.st_size), st.st_mtime, st.st_mtime, st.st_atime};
}

} // namespace tessaly::platform
