/*
 * Writes JSON values as text and parses such text back, so that what one side emits the other can
 * read, including non-finite numbers, integers beyond 64 bits and bytes that are not UTF-8.
 * Writing is a recursive walk that appends to a single output string. Reading is a recursive
 * descent over a view of the text with one shared cursor: each reading method starts at the first
 * character of its item and leaves the cursor just past it. The first error throws with its line
 * and column, so no partial value is returned. Oversized integers travel between the two sides as
 * tagged binary values.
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

// The escape is six characters and a terminating NUL, which fits the buffer because the mask
// limits the value to four hex digits.
void append_hex4(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
    out += buf;
}

// Each branch moves i past what it has consumed, since the loop header does not. The continue
// statements inside the switch belong to the loop, so a short escape skips the checks below.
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
            continue;
        }
        if (c < 0x80) {
            // DEL is ASCII and JSON allows it unescaped, so it is escaped only when ensure_ascii
            // is set, unlike the controls below 0x20, which must be escaped in either mode.
            if (c == 0x7F && ensure_ascii)
                append_hex4(out, c);
            else
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t length = 1;
        const auto cp = common::decode_utf8(s, i, length);
        if (!cp) {
            // A byte that is not UTF-8 (of a file name) is written as \udcXX, which reads back to it.
            append_hex4(out, 0xDC00u + c);
            ++i;
        } else if (!ensure_ascii) {
            out.append(s.substr(i, length));
            i += length;
        } else if (*cp >= 0x10000) {
            const char32_t v = *cp - 0x10000;
            append_hex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
            append_hex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            i += length;
        } else {
            append_hex4(out, static_cast<unsigned>(*cp));
            i += length;
        }
    }
    out.push_back('"');
}

// Shortest round-trip digits, laid out as Python's repr lays them out: positional notation
// while the decimal point falls within 16 places, exponent notation beyond.
void append_float(std::string& out, double d) {
    // NaN and the infinities are handled first because their to_chars output has no exponent part
    // for the code below to split off.
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same double.
    // The scientific form has one digit before the point and always an exponent, so the search for
    // 'e' succeeds.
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
    // decpt is the position of the decimal point counted from the start of digits: 123.5 arrives
    // as 1.235e+02, so digits is 1235 and decpt is 3.
    const int decpt = exponent + 1;
    const int n = static_cast<int>(digits.size());
    out += sign;
    // 1e16 has decpt 17 and is written 1e+16, while 1e15 has decpt 16 and stays positional. At the
    // small end 0.0001 has decpt -3 and stays positional, and 0.00001 has -4 and becomes 1e-05.
    if (decpt <= -4 || decpt > 16) {
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ebuf;
    } else if (decpt <= 0) {
        // The point lies before the first digit, so zeros fill the gap: for 0.0001, decpt -3 puts
        // three zeros ahead of the 1.
        out += "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
    } else if (decpt >= n) {
        // Whole values are padded up to the point: 1500 has digits 15 and decpt 4, giving 1500.0.
        // The ".0" makes the reader take the number as a float again instead of an integer.
        out += digits + std::string(static_cast<std::size_t>(decpt - n), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(decpt)) + "." +
               digits.substr(static_cast<std::size_t>(decpt));
    }
}

// Appends v at the current position and adds no line break after it; the enclosing container
// places the commas and breaks. The level counts the containers around v and sets the indentation
// of its members.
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
    case Json::value_t::binary:
        // An integer beyond 64 bits is written as its bare digits, without quotes. Other binary
        // values have no JSON form here and become null.
        out += big_integer_digits(v).value_or("null");
        return;
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    }
}

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    // An error at the end of the text may pass an offset equal to its size; clamping keeps the
    // scan inside the view for larger ones too.
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line, line_start = i + 1;
    return {line, offset - line_start + 1};
}

// What stands at a place of the text, for an error message.
std::string found_at(std::string_view text, std::size_t i) {
    if (i >= text.size()) return "the end of the text";
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return "a NUL byte";
    // The blank is left out of the quoted characters, so it is reported as byte 0x20, as are
    // controls and non-ASCII bytes by their own values.
    if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
    return buf;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A strict reader of JSON text (RFC 8259) with the program's own additions: the bare values NaN,
// Infinity and -Infinity, integers of any size (kept as their digits), and \udcXX escapes that
// stand for single bytes of names that are not UTF-8. Nesting is bounded, so recursion is safe.
class Reader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit Reader(std::string_view text) : text_(text) {}

    Json document() {
        skip_blanks();
        Json value = read_value(0);
        skip_blanks();
        // Whatever is left after the value and its trailing blanks is an error, so two values in a
        // row are refused.
        if (i_ < text_.size()) fail(i_, "text after the value (" + found_at(text_, i_) + ")");
        return value;
    }

private:
    [[noreturn]] void fail(std::size_t at, const std::string& reason) const {
        // The position is worked out only here, by rescanning from the start, so successful
        // parsing does not have to track lines.
        const auto [line, column] = line_and_column(text_, at);
        throw JsonTextError(line, column, reason);
    }

    void skip_blanks() {
        while (i_ < text_.size() &&
               (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r'))
            ++i_;
    }

    // Moves the cursor only on a match. Near the end of the text substr returns a shorter piece,
    // which simply compares unequal.
    bool take(std::string_view word) {
        if (text_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    Json read_value(std::size_t depth) {
        if (i_ >= text_.size()) fail(i_, "expected a value, found the end of the text");
        const char c = text_[i_];
        if (c == '{' || c == '[') {
            // depth is the number of containers already open. The check comes before the
            // recursion, so 512 nested containers are accepted and the 513th is refused at its
            // opening bracket.
            if (depth + 1 > MAX_JSON_DEPTH)
                fail(i_, "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
            return c == '{' ? read_object(depth + 1) : read_array(depth + 1);
        }
        if (c == '"') return Json(read_string());
        if (take("true")) return Json(true);
        if (take("false")) return Json(false);
        if (take("null")) return Json(nullptr);
        if (take("NaN")) return Json(std::nan(""));
        if (take("Infinity")) return Json(HUGE_VAL);
        // Has to be tried before read_number, which would take the minus sign and then fail for
        // want of a digit.
        if (take("-Infinity")) return Json(-HUGE_VAL);
        if (c == '-' || is_digit(c)) return read_number();
        fail(i_, "expected a value, found " + found_at(text_, i_));
    }

    Json read_object(std::size_t depth) {
        Json object = Json::object();
        // Steps over the opening brace that read_value has already seen.
        ++i_;
        skip_blanks();
        if (i_ < text_.size() && text_[i_] == '}') {
            ++i_;
            return object;
        }
        for (;;) {
            if (i_ >= text_.size() || text_[i_] != '"')
                fail(i_, "expected a name in double quotes, found " + found_at(text_, i_));
            std::string key = read_string();
            skip_blanks();
            if (i_ >= text_.size() || text_[i_] != ':')
                fail(i_, "expected ':' after a name, found " + found_at(text_, i_));
            ++i_;
            skip_blanks();
            // A repeated name keeps its first place and its last value, as JSON readers commonly do.
            object[key] = read_value(depth);
            skip_blanks();
            if (i_ < text_.size() && text_[i_] == ',') {
                ++i_;
                // The loop goes back to demanding a quoted name, so a comma directly before the
                // closing brace is an error.
                skip_blanks();
                continue;
            }
            if (i_ < text_.size() && text_[i_] == '}') {
                ++i_;
                return object;
            }
            fail(i_, "expected ',' or '}', found " + found_at(text_, i_));
        }
    }

    Json read_array(std::size_t depth) {
        Json array = Json::array();
        ++i_;
        skip_blanks();
        if (i_ < text_.size() && text_[i_] == ']') {
            ++i_;
            return array;
        }
        for (;;) {
            array.push_back(read_value(depth));
            skip_blanks();
            if (i_ < text_.size() && text_[i_] == ',') {
                ++i_;
                // The next round needs a value, so [1,] fails at the closing bracket.
                skip_blanks();
                continue;
            }
            if (i_ < text_.size() && text_[i_] == ']') {
                ++i_;
                return array;
            }
            fail(i_, "expected ',' or ']', found " + found_at(text_, i_));
        }
    }

    unsigned read_hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k, ++i_) {
            const char h = i_ < text_.size() ? text_[i_] : '\0';
            v <<= 4;
            if (h >= '0' && h <= '9')
                v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                v |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail(i_, "expected four hexadecimal digits after \\u, found " + found_at(text_, i_));
        }
        return v;
    }

    std::string read_string() {
        // The opening quote's position is kept so that an unclosed string is reported where it
        // begins, not at the end of the text.
        const std::size_t start = i_++;
        std::string out;
        for (;;) {
            if (i_ >= text_.size()) fail(start, "a string that is never closed");
            const auto c = static_cast<unsigned char>(text_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) fail(i_, "a control character (" + found_at(text_, i_) + ") inside a string");
            if (c >= 0x80) {
                std::size_t length = 1;
                if (!common::decode_utf8(text_, i_, length))
                    fail(i_, "a byte that is not UTF-8 inside a string");
                out.append(text_.substr(i_, length));
                i_ += length;
                continue;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++i_;
                continue;
            }
            // The backslash's position is kept for errors about the whole escape. If the text ends
            // here, e is NUL and the default case throws before the cursor, now beyond the end, is
            // used again.
            const std::size_t escape = i_++;
            const char e = i_ < text_.size() ? text_[i_] : '\0';
            ++i_;
            switch (e) {
            case '"':
                out.push_back('"');
                continue;
            case '\\':
                out.push_back('\\');
                continue;
            case '/':
                out.push_back('/');
                continue;
            case 'b':
                out.push_back('\b');
                continue;
            case 'f':
                out.push_back('\f');
                continue;
            case 'n':
                out.push_back('\n');
                continue;
            case 'r':
                out.push_back('\r');
                continue;
            case 't':
                out.push_back('\t');
                continue;
            case 'u':
                // Leaves only the switch; the simple escapes continue the outer loop instead.
                break;
            default:
                fail(escape, "an unknown escape inside a string");
            }
            const unsigned unit = read_hex4();
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (!take("\\u")) fail(escape, "a lone surrogate escape inside a string");
                const unsigned low = read_hex4();
                if (low < 0xDC00 || low > 0xDFFF) fail(escape, "a lone surrogate escape inside a string");
                common::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                out.push_back(static_cast<char>(unit - 0xDC00)); // one byte of a name that is not UTF-8
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // What remains here is DC00 to DC7F and DD00 to DFFF. The first range would stand
                // for ASCII bytes, which the writer never escapes this way.
                fail(escape, "a lone surrogate escape inside a string");
            } else {
                common::append_utf8(out, unit);
            }
        }
    }

    // First checks the JSON grammar by moving the cursor, then converts the whole span with
    // from_chars. Without a fraction or exponent the result is an integer, so 1 and 1.0 become
    // different kinds of value.
    Json read_number() {
        const std::size_t start = i_;
        if (text_[i_] == '-') ++i_;
        if (i_ >= text_.size() || !is_digit(text_[i_]))
            fail(i_, "expected a digit, found " + found_at(text_, i_));
        if (text_[i_] == '0' && i_ + 1 < text_.size() && is_digit(text_[i_ + 1]))
            fail(i_ + 1, "a number with a leading zero");
        while (i_ < text_.size() && is_digit(text_[i_]))
            ++i_;
        bool integral = true;
        if (i_ < text_.size() && text_[i_] == '.') {
            integral = false;
            ++i_;
            if (i_ >= text_.size() || !is_digit(text_[i_]))
                fail(i_, "expected a digit after the decimal point, found " + found_at(text_, i_));
            while (i_ < text_.size() && is_digit(text_[i_]))
                ++i_;
        }
        if (i_ < text_.size() && (text_[i_] == 'e' || text_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (i_ < text_.size() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
            if (i_ >= text_.size() || !is_digit(text_[i_]))
                fail(i_, "expected a digit in the exponent, found " + found_at(text_, i_));
            while (i_ < text_.size() && is_digit(text_[i_]))
                ++i_;
        }
        const std::string_view digits = text_.substr(start, i_ - start);
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        if (integral) {
            // Negative numbers go to the signed type and the others to the unsigned one, which
            // together cover -9223372036854775808 to 18446744073709551615.
            if (digits.front() == '-') {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc{}) return Json(v);
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc{}) return Json(v);
            }
            // The syntax is already verified, so from_chars can only have failed on range, and the
            // digits are kept as they stand.
            return big_integer(digits);
        }
        double d = 0;
        const auto result = std::from_chars(first, last, d);
        // from_chars gives the same error for too large and too small and leaves d unchanged, so
        // the text itself must tell them apart. 1e400 has magnitude 401 and is refused; 1e-400 has
        // -399 and becomes a zero that keeps its sign.
        if (result.ec == std::errc::result_out_of_range) {
            if (magnitude(digits) > 0) fail(start, "the number " + std::string(digits) + " is too large");
            d = digits.front() == '-' ? -0.0 : 0.0; // too small to tell from zero
        }
        return Json(d);
    }

    // The power of ten of the number's first significant digit (roughly), to tell overflow from underflow.
    static long magnitude(std::string_view digits) {
        const auto e = digits.find_first_of("eE");
        long exponent = 0;
        if (e != std::string_view::npos) {
            const auto tail = digits.substr(e + 1);
            // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
            const char* p = tail.data() + (tail.front() == '+' ? 1 : 0);
            std::from_chars(p, tail.data() + tail.size(), exponent);
            // An exponent that does not fit leaves the variable at 0. A nonzero digit in the tail
            // distinguishes that from a true zero exponent such as e+00.
            if (exponent == 0 && tail.find_first_not_of("+-0") != std::string_view::npos)
                exponent = tail.front() == '-' ? -100000 : 100000; // beyond long: far out either way
        }
        const auto mantissa = digits.substr(0, e);
        const auto point = mantissa.find('.');
        const auto whole = mantissa.substr(0, point);
        const auto first_nonzero = whole.find_first_not_of("-0");
        // Counts the whole digits from the first nonzero one, skipping sign and zeros: 250e3 gives
        // 3 + 3 = 6.
        if (first_nonzero != std::string_view::npos)
            return exponent + static_cast<long>(whole.size() - first_nonzero);
        if (point == std::string_view::npos) return exponent;
        const auto fraction = mantissa.substr(point + 1);
        const auto leading = fraction.find_first_not_of('0');
        // With no nonzero whole digit, each leading zero of the fraction lowers the result:
        // 0.001e5 gives 5 - 2 = 3. A fraction of zeros alone counts as far too small.
        return leading == std::string_view::npos ? -100000 : exponent - static_cast<long>(leading);
    }

    std::string_view text_;
    std::size_t i_ = 0;
};

} // namespace

Json big_integer(std::string_view digits) {
    // The characters are stored unchecked as bytes, and the subtype marks them as a number's
    // digits, so callers must pass a valid JSON integer.
    return Json::binary(Json::binary_t::container_type(digits.begin(), digits.end()), BIG_INTEGER_SUBTYPE);
}

std::optional<std::string> big_integer_digits(const Json& value) {
    // The kind is tested first because get_binary throws on a value that is not binary. A binary
    // value without this subtype is not treated as an integer either.
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != BIG_INTEGER_SUBTYPE) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::string json_text(const Json& value, int indent, bool ensure_ascii) {
    std::string out;
    append_value(out, value, indent, 0, ensure_ascii);
    return out;
}

// The base class is built first, so the message is composed from the parameters and not from the
// members, which are not yet set.
JsonTextError::JsonTextError(std::size_t line_, std::size_t column_, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " +
                         reason),
      line(line_), column(column_), reason(reason) {}

Json parse_json_text(std::string_view text) {
    // A byte-order mark is removed before reading, so the columns in error messages do not count
    // its three bytes.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return Reader(text).document();
}

std::error_code write_json_file(const std::filesystem::path& path, const Json& value, int indent,
                                bool ensure_ascii) {
    // The complete text is built in memory before the file is touched.
    return platform::write_file_atomically(path, json_text(value, indent, ensure_ascii));
}

} // namespace tessaly::config
