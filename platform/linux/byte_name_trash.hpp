#pragma once

#include <filesystem>
#include <system_error>

namespace tessaly::platform::linux_trash {

// Moves `path` into the freedesktop trash by its exact bytes, for names that are not UTF-8 and so
// do not survive the trip through a QString: the home trash when the file lies on the home
// trash's file system, else $topdir/.Trash-$uid of the file's own volume. `in_bin` gets the
// item's place in the trash's files/ folder.
std::error_code trash_exact_bytes(const std::filesystem::path& path, std::filesystem::path& in_bin);

} // namespace tessaly::platform::linux_trash
