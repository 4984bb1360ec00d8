#include "platform/file_times.hpp"

#include <cstdint>

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

using namespace std::chrono;

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

SystemTime from_filetime(const FILETIME& ft) {
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const duration<std::int64_t, std::ratio<1, 10000000>> since_epoch(ticks - FILETIME_UNIX_EPOCH);
    return SystemTime(duration_cast<system_clock::duration>(since_epoch));
}

std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributes(const std::filesystem::path& path,
                                                    std::error_code* error) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        if (error) *error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return std::nullopt;
    }
    if (error) error->clear();
    return data;
}

} // namespace

std::optional<SystemTime> file_creation_time(const std::filesystem::path& path, std::error_code* error) {
    const auto data = attributes(path, error);
    if (!data) return std::nullopt;
    return from_filetime(data->ftCreationTime);
}

std::optional<SystemTime> file_modification_time(const std::filesystem::path& path, std::error_code* error) {
    const auto data = attributes(path, error);
    if (!data) return std::nullopt;
    return from_filetime(data->ftLastWriteTime);
}

std::optional<FileTimes> read_file_times(const std::string& path) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the handle is the link's target; BACKUP_SEMANTICS admits folders.
    windows::Handle file(CreateFileW(windows::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    const auto seconds = [](const FILETIME& ft) {
        return std::chrono::duration_cast<std::chrono::seconds>(from_filetime(ft).time_since_epoch()).count();
    };
    FileTimes t;
    t.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    t.created = seconds(info.ftCreationTime);
    t.modified = seconds(info.ftLastWriteTime);
    t.accessed = seconds(info.ftLastAccessTime);
    t.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileType(file.get()) == FILE_TYPE_DISK;
    return t;
}

} // namespace tessaly::platform
