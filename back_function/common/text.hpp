#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::common {

// The text without the ASCII blanks (space, tab, line breaks, form feed, vertical tab) at its ends.
std::string_view trim_blanks(std::string_view text);

// ASCII letters lower-cased, every other byte kept: for extensions, keys and format codes,
// never dependent on the process locale.
std::string ascii_lower(std::string_view text);

// A decimal number as a person types it: blanks around it and one leading '+' allowed, '.' as
// the decimal point under any locale; nothing else may follow.
std::optional<double> parse_decimal(std::string_view text);

} // namespace tessaly::common
