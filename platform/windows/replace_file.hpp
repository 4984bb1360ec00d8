#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include <windows.h>

namespace tessaly::platform::windows {

// ReplaceFileW's form without a backup file: (replaced, replacement) -> the call's result, with
// its error in GetLastError().
using ReplaceCall = std::function<BOOL(LPCWSTR replaced, LPCWSTR replacement)>;

// write_file_atomically with the replacing call given, so that failures Windows seldom produces
// can be shown as they happen.
std::error_code write_file_atomically_with(const std::filesystem::path& link_or_file, std::string_view bytes,
                                           const ReplaceCall& replace);

} // namespace tessaly::platform::windows
