/*
 * Builds a JSON string directly at the end of the caller's buffer, in one pass that takes either
 * one byte or one whole UTF-8 sequence per step.
 */
#include "back_function/common/json_string.hpp"

#include <cstdio>

#include "back_function/common/utf8.hpp"

namespace tessaly::common {

void append_json_string(std::string& out, std::string_view bytes) {
    out.push_back('"');
    char escape[8];
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (std::size_t length = 1; decode_utf8(bytes, i, length)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
            ++i;
        }
    }
    out.push_back('"');
}

} // namespace tessaly::common
