#include "platform/state_folder.hpp"

#include <windows.h>

#include <shlobj.h>

namespace tessaly::platform {

std::filesystem::path state_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK)
        result = std::filesystem::path(folder) / L"tessaly";
    CoTaskMemFree(folder);
    return result;
}

} // namespace tessaly::platform
