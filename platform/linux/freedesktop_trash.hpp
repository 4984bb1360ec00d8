#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly::platform::linux_trash {

// Moves `path` (any name, taken by its exact bytes) into the freedesktop.org trash of its volume:
// $XDG_DATA_HOME/Trash when the item lies on that folder's file system, else the volume's
// $topdir/.Trash/$uid (an administrator's sticky .Trash) or $topdir/.Trash-$uid. A trash folder that
// is a link, someone else's, or open to others is never used: the item stays and the refusal says
// why. `in_bin` gets the item's place in the trash's files/ folder.
std::error_code trash(const std::filesystem::path& path, std::filesystem::path& in_bin);

// The Path value of a .trashinfo file: the bytes escaped as a URI path (RFC 2396), '/' kept.
std::string escaped_trash_path(std::string_view bytes);

// The name under which the `attempt`-th try (from 1) keeps `name` in the trash. It is `name`
// itself at first; later tries, and names too long for their .trashinfo file to fit 255 bytes,
// get a numbered, shortened form that keeps a short extension and whole UTF-8 characters.
std::string trash_entry_name(const std::string& name, unsigned attempt);

} // namespace tessaly::platform::linux_trash
