#include "platform/file_times.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tessaly::platform {
namespace {

using Clock = std::chrono::system_clock;

Clock::time_point to_time_point(const struct statx_timestamp& ts) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

bool query(const std::filesystem::path& path, unsigned mask, struct statx& out, std::error_code& ec) {
    ec.clear();
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, mask, &out) != 0) {
        ec = {errno, std::generic_category()};
        return false;
    }
    return true;
}

} // namespace

Clock::time_point creation_time(const std::filesystem::path& path, std::error_code& ec) {
    struct statx st {};
    if (!query(path, STATX_BTIME | STATX_MTIME, st, ec)) return {};
    // ext4, xfs, btrfs and tmpfs keep a birth time; older or foreign file systems do not.
    if (st.stx_mask & STATX_BTIME) return to_time_point(st.stx_btime);
    return to_time_point(st.stx_mtime);
}

Clock::time_point modification_time(const std::filesystem::path& path, std::error_code& ec) {
    struct statx st {};
    if (!query(path, STATX_MTIME, st, ec)) return {};
    return to_time_point(st.stx_mtime);
}

} // namespace tessaly::platform
