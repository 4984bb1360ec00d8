#include "platform/file_times.hpp"

#include <cstdint>

#include <windows.h>

#include "platform/windows/handle_facts.hpp"
#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

using namespace std::chrono;

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

SystemTime from_filetime(const LARGE_INTEGER& ft) {
    const std::int64_t ticks = ft.QuadPart;
    const duration<std::int64_t, std::ratio<1, 10000000>> since_epoch(ticks - FILETIME_UNIX_EPOCH);
    return SystemTime(duration_cast<system_clock::duration>(since_epoch));
}

// The file's information through a handle: without FILE_FLAG_OPEN_REPARSE_POINT the handle is
// the link's target, as the interface promises; BACKUP_SEMANTICS admits folders.
struct TargetInformation {
    windows::HandleFacts data;
    DWORD type; // FILE_TYPE_DISK for a file or folder on a disk
};

std::optional<TargetInformation> target_information(const std::filesystem::path& path,
                                                    std::error_code* error) {
    const auto fail = [error] {
        if (error) *error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return std::nullopt;
    };
    windows::Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return fail();
    const auto facts = windows::read_handle_facts(file.get());
    if (!facts) return fail();
    TargetInformation info{*facts, 0};
    info.type = GetFileType(file.get());
    if (error) error->clear();
    return info;
}

} // namespace

std::optional<SystemTime> file_creation_time(const std::filesystem::path& path, std::error_code* error) {
    const auto info = target_information(path, error);
    if (!info) return std::nullopt;
    return from_filetime(info->data.basic.CreationTime);
}

std::optional<SystemTime> file_modification_time(const std::filesystem::path& path, std::error_code* error) {
    const auto info = target_information(path, error);
    if (!info) return std::nullopt;
    return from_filetime(info->data.basic.LastWriteTime);
}

std::optional<FileTimes> read_file_times(const std::string& path) {
    const auto info = target_information(windows::widen(path), nullptr);
    if (!info) return std::nullopt;
    const auto seconds = [](const LARGE_INTEGER& ft) {
        return std::chrono::floor<std::chrono::seconds>(from_filetime(ft).time_since_epoch()).count();
    };
    FileTimes t;
    t.size = static_cast<std::uint64_t>(info->data.standard.EndOfFile.QuadPart);
    t.created = seconds(info->data.basic.CreationTime);
    t.modified = seconds(info->data.basic.LastWriteTime);
    t.accessed = seconds(info->data.basic.LastAccessTime);
    t.regular = !(info->data.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info->type == FILE_TYPE_DISK;
    return t;
}

} // namespace tessaly::platform
