#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tessaly::common {

// Splits a file name into base and extension. The extension runs from the last dot to the end,
// dot included; dots at the very start of the name never begin one (".profile" has none).
std::pair<std::string, std::string> split_name(std::string_view name);

// A hidden name: it starts with a dot (a shell's start-up file, an editor's lock file, and every
// temporary file this program writes). The tools that act on a folder's files leave these alone.
inline bool is_hidden_name(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// Why a name built for a file (renaming, automation Rename) is refused when it is hidden: the
// file would vanish from the folder's listings and from every tool of this program.
inline std::string hiding_name_reason(std::string_view new_name) {
    return "the new name '" + std::string(new_name) + "' would hide the file";
}

} // namespace tessaly::common
