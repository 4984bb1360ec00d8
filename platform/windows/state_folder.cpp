/*
 * Finds the program's folder in the user's local application data and creates the folders and
 * files that callers name. Failures come back as values: an empty path or an error code.
 */
#include "platform/state_folder.hpp"

#include <shlobj.h>
#include <windows.h>

namespace tessaly::platform {

namespace fs = std::filesystem;

fs::path user_state_folder() {
    PWSTR folder = nullptr;
    fs::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
        result = fs::path(folder) / L"Tessaly";
    // The shell allocates this string, and it has to be freed even after a failed call; null is
    // accepted.
    CoTaskMemFree(folder);
    return result;
}

std::error_code create_private_folder(const fs::path& folder) {
    // The local application data folder is the user's own; what is made below it inherits that.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec;
}

std::error_code make_private_file(const fs::path& file) {
    // OPEN_ALWAYS creates a missing file but keeps the content of an existing one.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
    CloseHandle(handle);
    return {};
}

} // namespace tessaly::platform
