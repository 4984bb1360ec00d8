#pragma once

#include <filesystem>
#include <system_error>

namespace tessaly::common {

// Copies a regular file to a new name, keeping its modification time. Never replaces an
// existing file (std::errc::file_exists). A partial copy is removed.
std::error_code copy_file_keep_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file or folder without ever replacing what exists at `to`. Within a volume it is a
// rename; across volumes a regular file is copied, the copy verified byte for byte, and only
// then the source deleted. On any failure the source stays where it was.
std::error_code move_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tessaly::common
