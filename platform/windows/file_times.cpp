#include "platform/file_times.hpp"

#include <windows.h>

namespace tessaly::platform {
namespace {

using Clock = std::chrono::system_clock;

// FILETIME counts 100-nanosecond steps since 1601-01-01; the Unix epoch is 11644473600 s later.
Clock::time_point to_time_point(const FILETIME& ft) {
    const unsigned long long ticks =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const long long since_unix = static_cast<long long>(ticks) - 116444736000000000LL;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<long long, std::ratio<1, 10000000>>(since_unix)));
}

bool query(const std::filesystem::path& path, WIN32_FILE_ATTRIBUTE_DATA& data, std::error_code& ec) {
    ec.clear();
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        ec = {static_cast<int>(GetLastError()), std::system_category()};
        return false;
    }
    return true;
}

} // namespace

Clock::time_point creation_time(const std::filesystem::path& path, std::error_code& ec) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!query(path, data, ec)) return {};
    return to_time_point(data.ftCreationTime);
}

Clock::time_point modification_time(const std::filesystem::path& path, std::error_code& ec) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!query(path, data, ec)) return {};
    return to_time_point(data.ftLastWriteTime);
}

} // namespace tessaly::platform
