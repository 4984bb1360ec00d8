/*
 * Writes JSON values as text and reads them back, including the non-finite numbers that strict
 * JSON lacks. Writing is one recursive walk that appends to a single string. Reading goes in three
 * steps: a scan limits the nesting and swaps non-finite tokens for marker strings, nlohmann parses
 * the result, and a second walk turns the markers into numbers. Positions in parse errors are
 * mapped back, so that they refer to the caller's text and not to the swapped one.
 */
#include "back_function/config/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "back_function/common/utf8.hpp"
#include "platform/file_io.hpp"

namespace tessaly::config {
namespace {

void append_hex4(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
    out += buf;
}

// Works byte by byte and only decodes whole characters when ensure_ascii asks for escapes. Each
// case advances i itself, and its continue goes on with the for loop, past the code below the
// switch.
void append_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            append_hex4(out, c);
            ++i;
        } else if (c < 0x7F || !ensure_ascii) {
            // Without ensure_ascii the bytes of a multi-byte character are copied one at a time,
            // undecoded.
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            // Bytes that are not UTF-8 are written as U+FFFD, one by one.
            std::size_t length = 1;
            const char32_t cp = common::decode_utf8(s, i, length).value_or(0xFFFD);
            i += length;
            if (cp >= 0x10000) {
                const char32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
                append_hex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            } else {
                append_hex4(out, static_cast<unsigned>(cp));
            }
        }
    }
    out.push_back('"');
}

// Shortest round-trip digits, laid out as Python's repr lays them out: positional notation
// while the decimal point falls within 16 places, exponent notation beyond.
void append_float(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string sign;
    if (!sci.empty() && sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e_pos))
        if (ch != '.') digits.push_back(ch);
    const int exponent = std::stoi(std::string(sci.substr(e_pos + 1)));
    // decpt is the number of digits before the decimal point: 123.5 arrives as 1.235e+02, so the
    // digits are 1235, decpt is 3, and the last branch writes 123.5.
    const int decpt = exponent + 1;
    const int n = static_cast<int>(digits.size());
    out += sign;
    // 0.0001 has decpt -3 and stays positional, while 0.00001 has -4 and becomes 1e-05. At the
    // other end 1e16 has decpt 17 and becomes 1e+16.
    if (decpt <= -4 || decpt > 16) {
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ebuf;
    } else if (decpt <= 0) {
        // For 0.0001 this puts three zeros between the point and the digit 1.
        out += "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
    } else if (decpt >= n) {
        // 100.0 has the single digit 1 and decpt 3, so two zeros are added. The final ".0" makes
        // the number parse as a float again, not as an integer.
        out += digits + std::string(static_cast<std::size_t>(decpt - n), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(decpt)) + "." +
               digits.substr(static_cast<std::size_t>(decpt));
    }
}

// level is the depth of the container being written: members go one level deeper, and the closing
// bracket returns to the container's own. The first line gets no indentation here, because the
// value may follow a key.
void append_value(std::string& out, const Json& v, int indent, int level, bool ensure_ascii) {
    const auto newline = [&](int lvl) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(indent * lvl), ' ');
    };
    switch (v.type()) {
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out.push_back(',');
            first = false;
            newline(level + 1);
            append_string(out, key, ensure_ascii);
            out += ": ";
            append_value(out, member, indent, level + 1, ensure_ascii);
        }
        newline(level);
        out.push_back('}');
        return;
    }
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first) out.push_back(',');
            first = false;
            newline(level + 1);
            append_value(out, element, indent, level + 1, ensure_ascii);
        }
        newline(level);
        out.push_back(']');
        return;
    }
    case Json::value_t::string:
        append_string(out, v.get_ref<const std::string&>(), ensure_ascii);
        return;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        append_float(out, v.get<double>());
        return;
    case Json::value_t::null:
    // Discarded and binary values have no JSON form, so they are written as null to keep the text
    // parseable.
    case Json::value_t::discarded:
    case Json::value_t::binary:
        out += "null";
        return;
    }
}

// NaN and the infinities are not JSON, so the parser never sees them: they are swapped for
// marker strings outside string literals and turned back into numbers after parsing.
constexpr std::string_view kMarker = "\x01tessaly-nonfinite:";
// A raw control byte is not allowed inside a JSON string, so the marker goes in escaped, and the
// parser turns it back into kMarker.
constexpr std::string_view kMarkerEscaped = "\\u0001tessaly-nonfinite:"; // the marker as JSON text

struct Prepared {
    std::string text; // the text the parser reads
    bool replaced = false;
    // Where each replacement ends in `text`, and how many bytes it added, to map error positions back.
    std::vector<std::pair<std::size_t, std::size_t>> growth;
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line, line_start = i + 1;
    return {line, offset - line_start + 1};
}

// One pass over the text: swaps the non-finite tokens and refuses nesting beyond MAX_JSON_DEPTH
// before the parser (whose values are walked recursively) ever sees it.
Prepared prepare(std::string_view text) {
    Prepared p;
    std::size_t depth = 0;
    bool in_string = false;
    p.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            p.text.push_back(c);
            // The byte after a backslash is copied along with it, so that an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < text.size())
                p.text.push_back(text[++i]);
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) {
                const auto [line, column] = line_and_column(text, i);
                throw JsonTextError(line, column,
                                    "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket with nothing open is left for the parser to report; the check on
            // depth keeps the unsigned counter from wrapping.
            --depth;
        } else if (c == 'N' || c == 'I' || c == '-') {
            bool swapped = false;
            // A minus sign is looked at here so that -Infinity is swapped as a whole; in -5 no
            // token matches and the sign is copied as usual.
            for (std::string_view token : {"NaN", "Infinity", "-Infinity"}) {
                if (text.substr(i, token.size()) != token) continue;
                p.text += '"';
                p.text += kMarkerEscaped;
                p.text += token;
                p.text += '"';
                // The loop's own ++i steps over the last byte of the token.
                i += token.size() - 1;
                // Two more bytes for the quotes; the token itself is in both texts, so it does not
                // count as growth.
                p.growth.emplace_back(p.text.size(), kMarkerEscaped.size() + 2);
                p.replaced = swapped = true;
                break;
            }
            if (swapped) continue;
        }
        p.text.push_back(c);
    }
    return p;
}

// Iterative, although depth is bounded, so that no walk over parsed values ever recurses.
void restore_nonfinite(Json& root) {
    // The pointers stay valid because only strings are overwritten, and no array or object gains
    // or loses elements.
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json& v = *pending.back();
        pending.pop_back();
        if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (s.rfind(kMarker, 0) == 0) {
                const auto token = std::string_view(s).substr(kMarker.size());
                // token is a view into the string that v holds, so the number is worked out before
                // the assignment replaces that string.
                v = token == "NaN" ? std::nan("") : token == "Infinity" ? HUGE_VAL : -HUGE_VAL;
            }
        } else if (v.is_structured()) {
            for (auto& element : v)
                pending.push_back(&element);
        }
    }
}

// nlohmann's own text, without its "[json.exception...] parse error at line 1, column 2: " prefix.
std::string reason_of(const nlohmann::json::parse_error& e) {
    // The prefix must go because its position refers to the text the parser got, which may hold
    // markers. Only the first ": " is cut at, so later colons in the reason stay.
    const std::string what = e.what();
    const auto colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

} // namespace

std::string json_text(const Json& value, int indent, bool ensure_ascii) {
    std::string out;
    append_value(out, value, indent, 0, ensure_ascii);
    return out;
}

JsonTextError::JsonTextError(std::size_t line_, std::size_t column_, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " + reason),
      line(line_), column(column_), reason(reason) {}

Json parse_json_text(std::string_view text) {
    // Dropped before anything is counted, so column 1 is the first byte after the mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const Prepared prepared = prepare(text);
    try {
        Json value = Json::parse(prepared.replaced ? std::string_view(prepared.text) : text);
        if (prepared.replaced) restore_nonfinite(value);
        return value;
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts from 1 and points at the byte that could not be taken.
        std::size_t offset = e.byte > 0 ? e.byte - 1 : 0;
        // Sums the growth of the replacements that end at or before the error. In "[NaN x]" the
        // marker and quotes add 26 bytes and the replacement ends at 30; an error at offset 31
        // maps back to 5, the x, reported as column 6.
        std::size_t added = 0;
        for (const auto& [end, growth] : prepared.growth)
            if (end <= offset) added += growth;
        offset = offset >= added ? offset - added : 0;
        const auto [line, column] = line_and_column(text, offset);
        throw JsonTextError(line, column, reason_of(e));
    } catch (const nlohmann::json::exception& e) {
        // Errors without a position (a number out of range) are rare enough to point at the start.
        throw JsonTextError(1, 1, e.what());
    }
}

std::error_code write_json_file(const std::filesystem::path& path, const Json& value, int indent,
                                bool ensure_ascii) {
    // The whole text is built in memory before the write begins.
    return platform::write_file_atomically(path, json_text(value, indent, ensure_ascii));
}

} // namespace tessaly::config
