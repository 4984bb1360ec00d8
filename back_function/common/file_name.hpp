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

} // namespace tessaly::common
