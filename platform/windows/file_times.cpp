#include "platform/file_times.hpp"

#include <ctime>

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

// FILETIME counts 100-nanosecond steps since 1601-01-01.
std::int64_t unix_seconds(const FILETIME& ft) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

} // namespace

std::optional<FileTimes> read_file_times(const std::string& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the handle is the link's target; BACKUP_SEMANTICS admits folders.
    windows::Handle file(CreateFileW(windows::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    FileTimes t;
    t.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    t.created = unix_seconds(info.ftCreationTime);
    t.modified = unix_seconds(info.ftLastWriteTime);
    t.accessed = unix_seconds(info.ftLastAccessTime);
    return t;
}

LocalDate local_date(std::int64_t seconds) {
    const __time64_t t = seconds;
    std::tm tm{};
    if (_localtime64_s(&tm, &t) != 0) return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

} // namespace tessaly::platform
