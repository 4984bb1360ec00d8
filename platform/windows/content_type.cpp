/*
 * Finds a file's MIME type from its leading bytes alone: FindMimeFromData is given neither a name
 * nor a proposed type. A file that cannot be opened, is empty or fails the sniffing yields
 * nullopt.
 */
#include "platform/content_type.hpp"

#include <cstdio>
#include <vector>

#include <windows.h>
#include <urlmon.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {

std::optional<std::string> content_type(const std::filesystem::path& path) {
    // The shell's sniffer looks at no more than the first 256 bytes.
    std::vector<char> head(256);
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return std::nullopt;
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    if (got == 0) return std::nullopt;
    LPWSTR found = nullptr;
    const HRESULT hr = FindMimeFromData(nullptr, nullptr, head.data(), static_cast<DWORD>(got), nullptr,
                                        FMFD_RETURNUPDATEDIMGMIMES, &found, 0);
    if (FAILED(hr) || !found) return std::nullopt;
    std::string type = windows::narrow(found);
    // The string was allocated for the caller, so it is freed once narrowed.
    CoTaskMemFree(found);
    return type;
}

} // namespace tessaly::platform
