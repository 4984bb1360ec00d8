#include "platform/file_identity.hpp"

#include <windows.h>

#include "platform/windows/handle_facts.hpp"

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
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr)};
    const auto fail = [error] {
        if (error) *error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        return std::nullopt;
    };
    if (file.value == INVALID_HANDLE_VALUE) return fail();
    const auto facts = windows::read_handle_facts(file.value);
    if (!facts) return fail();
    const auto serial = windows::volume_serial_of(file.value, path);
    if (!serial) return fail();
    if (error) error->clear();
    FileIdentity id;
    id.device = *serial;
    id.inode = facts->index;
    id.size = static_cast<std::uint64_t>(facts->standard.EndOfFile.QuadPart);
    id.modified_ns = (facts->basic.LastWriteTime.QuadPart - FILETIME_UNIX_EPOCH) * 100;
    id.directory = (facts->basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return id;
}

} // namespace tessaly::platform
