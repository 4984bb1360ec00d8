#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tessaly::common {

// Splits a file name into base and extension. The extension runs from the last dot to the end,
// dot included; dots at the very start of the name never begin one (".profile" has none).
std::pair<std::string, std::string> split_name(std::string_view name);

} // namespace tessaly::common
