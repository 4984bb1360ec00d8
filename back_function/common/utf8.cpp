/*
 * Encodes and decodes UTF-8 and turns raw bytes, such as file names, into text that can be shown.
 * The strict decoder is the base of the display forms: one shared loop copies each well-formed
 * sequence unchanged and hands every other byte to a callback that writes its replacement. The
 * form for console lines runs on the output of the escaping form, so it only has to look for
 * control characters in valid UTF-8.
 */
#include "back_function/common/utf8.hpp"

#include <cstdio>

namespace tessaly::common {

// The ranges follow the payload of each length: 7, 11, 16 and 21 bits. U+20AC takes the three-byte
// branch and gives E2 82 AC. The value is not checked, so the caller must pass a valid code point.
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

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t i, std::size_t& length) {
    if (i >= s.size()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    std::size_t n;
    char32_t c, least;
    // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
    // would pass U+10FFFF, so none of them is accepted as a lead.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, c = b0 & 0x1Fu, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, c = b0 & 0x0Fu, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, c = b0 & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, which can then read s[i + k] without leaving the view.
    if (i + n > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3Fu);
    }
    // Some bad sequences have a valid lead and valid continuations: E0 80 80 decodes to 0, below
    // the least value 0x800, and ED A0 80 decodes to the surrogate D800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    length = n;
    return c;
}

namespace {

template <class Replace> std::string replace_undecodable(std::string_view bytes, Replace replace) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = 1;
        if (decode_utf8(bytes, i, length)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            // Only one byte is consumed, so decoding resumes at the very next one. A cut-off E2 82
            // therefore yields two replacements.
            replace(out, static_cast<unsigned char>(bytes[i]));
            ++i;
        }
    }
    return out;
}

} // namespace

std::string display_text(std::string_view bytes) {
    return replace_undecodable(bytes, [](std::string& out, unsigned char) { out += "\xEF\xBF\xBD"; });
}

std::string escaped_text(std::string_view bytes) {
    return replace_undecodable(bytes, [](std::string& out, unsigned char byte) {
        static const char digits[] = "0123456789abcdef";
        out += "\\udc";
        out += digits[byte >> 4];
        out += digits[byte & 15];
    });
}

std::string plain_line_text(std::string_view bytes) {
    const std::string escaped = escaped_text(bytes);
    std::string out;
    out.reserve(escaped.size());
    char buf[8];
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const auto c = static_cast<unsigned char>(escaped[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xC2 && i + 1 < escaped.size() &&
                   static_cast<unsigned char>(escaped[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(escaped[i + 1]) <= 0x9F) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(escaped[++i]));
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

} // namespace tessaly::common
