#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly::common {

// Text is UTF-8 everywhere; these are the only conversions to and from file-system paths,
// so that a Windows build never goes through the ANSI code page.
std::filesystem::path to_path(std::string_view utf8);
std::string to_utf8(const std::filesystem::path& path);

// The folder that holds the program's own files (the executable's folder unless a test set another).
std::filesystem::path resource_folder();
void set_resource_folder(const std::filesystem::path& folder);

// The resource folder joined with `relative_path`, as UTF-8 text. Never fails; does not check existence.
std::string resource_path(std::string_view relative_path);

} // namespace tessaly::common
