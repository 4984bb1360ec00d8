#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::common {

// Appends the UTF-8 form of the code point `c`.
void append_utf8(std::string& out, char32_t c);

// Decodes the well-formed UTF-8 sequence that starts at s[i]: shortest form, no surrogates,
// nothing above U+10FFFF. On success `length` is its number of bytes; absent when the bytes
// there are not such a sequence.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t i, std::size_t& length);

// Bytes as text for people: each byte that does not start a well-formed sequence becomes U+FFFD.
std::string display_text(std::string_view bytes);

// Bytes as a console line writes them: each such byte becomes the escape \udcXX, so that the
// exact name can be told from the line.
std::string escaped_text(std::string_view bytes);

// A line of plain text naming files, as the console shows it: undecodable bytes as \udcXX, and
// control characters (which a name may hold) escaped, so that no name can move the cursor,
// recolour the terminal or split the line: \n, \r, \t, \xHH, and \uXXXX for C1 controls.
std::string plain_line_text(std::string_view bytes);

} // namespace tessaly::common
