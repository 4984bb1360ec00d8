#include "platform/file_identity.hpp"

#include <windows.h>

namespace tessaly::platform {
namespace {

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

} // namespace

std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path, std::error_code* error) {
    // Opened for no access at all, so a file that another program holds open is still read;
    // a reparse point (link) is read itself, a folder needs the backup flag.
    Handle file{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.value == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.value, &info)) {
        if (error) *error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return std::nullopt;
    }
    if (error) error->clear();
    FileIdentity id;
    id.device = info.dwVolumeSerialNumber;
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::int64_t ticks =
        (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    id.modified_ns = (ticks - FILETIME_UNIX_EPOCH) * 100;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return id;
}

} // namespace tessaly::platform
