/*
 * Trims, lower-cases and parses short texts byte by byte, without the locale. Trimming returns a
 * view into the caller's text, which must outlive it; the number parser trims first and then
 * demands that everything left is used.
 */
#include "back_function/common/text.hpp"

#include <charconv>

namespace tessaly::common {

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    // For "  ab " first is 2 and last is 3, so the length is 2.
    return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::optional<double> parse_decimal(std::string_view text) {
    std::string_view t = trim_blanks(text);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        // from_chars takes no '+', so it is removed above; without this test "+-5" would then pass
        // as -5.
        if (t.empty() || t.front() == '-' || t.front() == '+') return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    // from_chars ignores the process locale, which the GUI toolkit sets from the environment.
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // "1.5x" stops before the x and is refused, as is "1e999", which is out of range; "1e3" gives
    // 1000.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

} // namespace tessaly::common
