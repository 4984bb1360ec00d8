/*
 * Lowers UTF-8 text one sequence at a time: decode, map the code point, encode again. lower_text
 * drives the loop and copies bytes it cannot decode, so a bad byte does not end the run. The
 * mapping is a fixed list of code point ranges, so the result does not depend on the process
 * locale.
 */
#include "back_function/desktop/text_case.hpp"

namespace tessaly::desktop {
namespace {

// The first matching range wins. Where capitals and small letters alternate, parity tells them
// apart: 0x100 is even and becomes 0x101, but from 0x139 to 0x148 the capitals are odd, so 0x139
// becomes 0x13A.
char32_t lower_code_point(char32_t c) {
    const auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    const bool even = c % 2 == 0;
    if (in(U'A', U'Z')) return c + 0x20;
    if (c < 0xC0) return c;
    if (in(0xC0, 0xDE) && c != 0xD7) return c + 0x20;
    if (c == 0x130) return U'i';
    if (c == 0x178) return 0xFF;
    if ((in(0x100, 0x12F) || in(0x132, 0x137) || in(0x14A, 0x177)) && even) return c + 1;
    if ((in(0x139, 0x148) || in(0x179, 0x17E)) && !even) return c + 1;
    if (in(0x391, 0x3AB) && c != 0x3A2) return c + 0x20;
    if (in(0x400, 0x40F)) return c + 0x50;
    if (in(0x410, 0x42F)) return c + 0x20;
    if ((in(0x460, 0x481) || in(0x48A, 0x4BF) || in(0x4D0, 0x52F)) && even) return c + 1;
    if (c == 0x4C0) return 0x4CF;
    if (in(0x4C1, 0x4CE) && !even) return c + 1;
    if ((in(0x1E00, 0x1E95) || in(0x1EA0, 0x1EFF)) && even) return c + 1;
    if (in(0xFF21, 0xFF3A)) return c + 0x20;
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::string lower_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence and
        // gets length 0.
        const std::size_t len = b0 < 0x80           ? 1
                                : (b0 >> 5) == 0x6  ? 2
                                : (b0 >> 4) == 0xE  ? 3
                                : (b0 >> 3) == 0x1E ? 4
                                                    : 0;
        // Testing the length first keeps the loop below from reading past the end of a cut-off
        // sequence.
        bool valid = len != 0 && i + len <= text.size();
        char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            valid = (b >> 6) == 0x2;
            c = (c << 6) | (b & 0x3F);
        }
        if (!valid) {
            out.push_back(text[i]); // not UTF-8: keep the byte as it is
            ++i;
            continue;
        }
        // Bytes C3 89 decode to (0x03 << 6) | 0x09 = 0xC9, map to 0xE9 and go out as C3 A9.
        append_utf8(out, lower_code_point(c));
        i += len;
    }
    return out;
}

} // namespace tessaly::desktop
