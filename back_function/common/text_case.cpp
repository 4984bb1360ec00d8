/*
 * Changes letter case one code point at a time by arithmetic on ranges, independent of the locale,
 * and applies that to whole UTF-8 strings. The rules live in `lower`; beyond ASCII, `upper` looks
 * letters up in a table built by running `lower` over the capitals, so an edit to a range there
 * shifts both directions. Output can differ in length from input: U+0130 takes two bytes, its
 * result 'i' one.
 */
#include "back_function/common/text_case.hpp"

#include <unordered_map>

#include "back_function/common/utf8.hpp"

namespace tessaly::common {
namespace {

bool even(char32_t c) {
    return c % 2 == 0;
}

char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    // 0xD7 is the multiplication sign, which has no case. 0xC9 becomes 0xE9.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c < 0x100) return c;
    if (c <= 0x17F) {
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        // Capitals are even in these runs, with the small letter next: 0x100 gives 0x101.
        if ((c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && even(c)) return c + 1;
        // Here the capitals are odd: 0x139 gives 0x13A. 0x138 and 0x149 have no partner and lie
        // outside both sets of ranges.
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !even(c)) return c + 1;
        return c;
    }
    if (c >= 0x386 && c <= 0x3AB) {
        if (c == 0x386) return 0x3AC;
        // The accented Greek capitals sit at other distances from their small letters than the
        // plain ones: 0x388 gives 0x3AD, while 0x391 gives 0x3B1.
        if (c >= 0x388 && c <= 0x38A) return c + 0x25;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 0x3F;
        if (c >= 0x391 && c != 0x3A2) return c + 0x20;
        return c;
    }
    if (c >= 0x400 && c <= 0x52F) {
        if (c <= 0x40F) return c + 0x50;
        if (c <= 0x42F) return c + 0x20;
        // This capital's partner comes after the run 0x4C1 to 0x4CE, which is why capitals are odd
        // inside that run and even again from 0x4D0.
        if (c == 0x4C0) return 0x4CF;
        if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || c >= 0x4D0) && even(c)) return c + 1;
        if (c >= 0x4C1 && c <= 0x4CE && !even(c)) return c + 1;
        return c;
    }
    if (c >= 0x531 && c <= 0x556) return c + 0x30;
    if (((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) && even(c)) return c + 1;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
    return c;
}

// The inverse of `lower` over the letters it knows, so the two agree; the first capital found
// wins ('I' before the Turkish dotted capital).
const std::unordered_map<char32_t, char32_t>& upper_table() {
    // Built once, on first use; C++ makes that initialization thread-safe, and the table is only
    // read afterwards.
    static const auto table = [] {
        std::unordered_map<char32_t, char32_t> t;
        const auto add = [&t](char32_t from, char32_t to) {
            for (char32_t c = from; c <= to; ++c)
                if (const char32_t l = lower(c); l != c) t.emplace(l, c);
        };
        // These two spans must cover every capital `lower` knows: a range added outside them would
        // be lower-cased but not upper-cased back.
        add(0, 0x1EFF);
        add(0xFF21, 0xFF3A);
        return t;
    }();
    return table;
}

char32_t upper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    const auto& t = upper_table();
    const auto it = t.find(c);
    return it == t.end() ? c : it->second;
}

template <class Map> std::string map_utf8(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (const auto c = decode_utf8(text, i, length)) {
            append_utf8(out, map(*c));
            i += length;
        } else {
            // A byte that does not decode is copied alone, and decoding starts again at the next
            // one.
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

} // namespace

std::string upper_utf8(std::string_view text) {
    return map_utf8(text, upper);
}

char32_t upper_letter(char32_t c) {
    return upper(c);
}

char32_t lower_letter(char32_t c) {
    return lower(c);
}

std::string lower_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // ASCII skips the decoder; the rest works as in map_utf8.
        if (b < 0x80) {
            out.push_back(static_cast<char>(lower(b)));
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (const auto c = decode_utf8(text, i, length)) {
            append_utf8(out, lower(*c));
            i += length;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

} // namespace tessaly::common
