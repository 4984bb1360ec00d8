#pragma once

#include <filesystem>
#include <string>

#include <windows.h>

#include "platform/executable.hpp"

namespace tessaly::test {

// A helper program or library built beside the test program.
inline std::filesystem::path beside_tests(const std::wstring& file) {
    return platform::executable_dir() / file;
}

// Sets a file's creation, access and modification times to `unix_seconds`.
inline bool set_file_times(const std::filesystem::path& path, long long unix_seconds) {
    const auto ticks = static_cast<unsigned long long>((unix_seconds + 11644473600LL) * 10000000LL);
    const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = SetFileTime(h, &ft, &ft, &ft);
    CloseHandle(h);
    return ok;
}

} // namespace tessaly::test
