#pragma once

#include <string>
#include <string_view>

namespace tessaly::common {

// Lower-cases UTF-8 text for case-insensitive comparisons of file names: ASCII, the Latin
// supplements and extensions, Greek, Cyrillic (Ukrainian included), Armenian and full-width
// Latin. Characters without a simple lower-case form, and bytes that are not UTF-8, are kept.
std::string lower_utf8(std::string_view text);

// The inverse of lower_utf8 over the same letters: what is lower-cased there is upper-cased here.
std::string upper_utf8(std::string_view text);
// One code point of either mapping.
char32_t upper_letter(char32_t c);
char32_t lower_letter(char32_t c);

} // namespace tessaly::common
