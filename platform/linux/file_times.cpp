/*
 * Reads file times through statx, which unlike stat can give a birth time; symbolic links are
 * followed to their target. The mask that comes back, not the one asked for, decides whether a
 * birth time counts, and the modification time takes its place when there is none.
 */
#include "platform/file_times.hpp"

#include <cerrno>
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
    // Cleared on success, so a caller that reuses one error_code does not see an earlier failure.
    if (error) error->clear();
    return st;
}

} // namespace

std::optional<SystemTime> file_creation_time(const std::filesystem::path& path, std::error_code* error) {
    // ext4, xfs, btrfs and tmpfs keep a birth time; older or foreign file systems do not.
    const auto st = query(path, STATX_BTIME | STATX_MTIME, error);
    if (!st) return std::nullopt;
    if (st->stx_mask & STATX_BTIME) return from_timestamp(st->stx_btime.tv_sec, st->stx_btime.tv_nsec);
    // Asked for in the same call, so this fallback needs no second look at the file.
    if (st->stx_mask & STATX_MTIME) return from_timestamp(st->stx_mtime.tv_sec, st->stx_mtime.tv_nsec);
    return std::nullopt;
}

std::optional<SystemTime> file_modification_time(const std::filesystem::path& path, std::error_code* error) {
    const auto st = query(path, STATX_MTIME, error);
    // The result can be empty while `error` is clear: the call worked, but no modification time
    // came with it.
    if (!st || !(st->stx_mask & STATX_MTIME)) return std::nullopt;
    return from_timestamp(st->stx_mtime.tv_sec, st->stx_mtime.tv_nsec);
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
        t.regular = S_ISREG(stx.stx_mode);
        return t;
    }
    // Only a missing statx call leads on to stat; other failures, such as a missing file, end
    // here.
    if (errno != ENOSYS) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // struct stat has no birth time, so the modification time is given twice.
    return FileTimes{static_cast<std::uint64_t>(st.st_size), st.st_mtime, st.st_mtime, st.st_atime,
                     S_ISREG(st.st_mode)};
}

} // namespace tessaly::platform
