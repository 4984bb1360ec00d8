/*
 * Finds the folder of the running program from the path Windows reports for its main module.
 */
#include "platform/executable.hpp"

#include <string>

#include <windows.h>

namespace tessaly::platform {

std::filesystem::path executable_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that was cut off fills the buffer, so 260 characters grow to 520 and the call is
        // repeated.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace tessaly::platform
