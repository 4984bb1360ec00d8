/*
 * Turns a typed time into Unix seconds by trying the forms in a fixed order: the words, "@"
 * seconds, a span ago, and last a local calendar date. Days and clock times depend on the range
 * end asked for, while "now", "@" and spans give the same moment for both. An end lies one
 * microsecond before the next unit begins, so a range includes its whole last day, minute or
 * second. Text that fits no form gives an empty result.
 */
#include "back_function/history/time_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "back_function/common/text.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::history {

namespace {

// Exactly `digits` decimal digits at `at`, or nothing.
std::optional<int> number(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<double> local(int year, int month, int day, int hour, int minute, int second) {
    const auto t = platform::from_local_calendar(year, month, day, hour, minute, second);
    return t ? std::optional<double>(double(*t)) : std::nullopt;
}

// The local time of the moment is the date as written (no 31 April, no 30 February).
bool shows(double t, int month, int day) {
    const auto check = platform::local_calendar(static_cast<std::int64_t>(t));
    return check && check->day == day && check->month == month;
}

std::optional<double> day_bound(int year, int month, int day, RangeEnd end) {
    const auto start = local(year, month, day, 0, 0, 0);
    if (!start || !shows(*start, month, day)) return std::nullopt;
    if (end == RangeEnd::Start) return start;
    // The next day's first moment, less a microsecond: days of 23 or 25 hours come out right.
    const auto next = platform::local_calendar(static_cast<std::int64_t>(*start) + 36 * 3600);
    if (!next) return std::nullopt;
    const auto following = local(next->year, next->month, next->day, 0, 0, 0);
    return following ? std::optional<double>(*following - 1e-6) : std::nullopt;
}

std::optional<double> calendar_text(std::string_view text, RangeEnd end) {
    // YYYY-MM-DD, then optionally a blank or T and HH:MM or HH:MM:SS.
    const auto year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
    // The day's digits end at index 9, so once it has been read the text has at least ten
    // characters and both dashes can be indexed.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    if (text.size() == 10) return day_bound(*year, *month, *day, end);
    // Any length but ten has returned above, so index 10 exists.
    if (text[10] != ' ' && text[10] != 'T') return std::nullopt;
    const auto hour = number(text, 11, 2), minute = number(text, 14, 2);
    if (!hour || !minute || text.size() < 16 || text[13] != ':' || *hour > 23 || *minute > 59)
        return std::nullopt;
    int second = 0;
    if (text.size() == 19 && text[16] == ':') {
        const auto s = number(text, 17, 2);
        // A second of 60 is let through, as a leap second is written.
        if (!s || *s > 60) return std::nullopt;
        second = *s;
    } else if (text.size() != 16) {
        return std::nullopt;
    }
    const auto t = local(*year, *month, *day, *hour, *minute, second);
    if (!t || !shows(*t, *month, *day)) return std::nullopt;
    // A minute names all of itself as an end.
    if (end == RangeEnd::End) return *t + (text.size() == 16 ? 60.0 : 1.0) - 1e-6;
    return t;
}

} // namespace

std::optional<double> parse_time_text(std::string_view raw, double now, RangeEnd end) {
    const std::string_view text = common::trim_blanks(raw);
    if (text.empty()) return std::nullopt;
    if (text == "now") return now;
    if (text == "today" || text == "yesterday") {
        // Rounds down, since a plain cast goes towards zero and would put -0.5 in second 0 instead
        // of -1.
        const auto today = platform::local_calendar(static_cast<std::int64_t>(std::floor(now)));
        if (!today) return std::nullopt;
        if (text == "today") return day_bound(today->year, today->month, today->day, end);
        // Noon, so that a day of 23 or 25 hours still lands on the day before.
        const auto noon = local(today->year, today->month, today->day, 12, 0, 0);
        const auto before =
            noon ? platform::local_calendar(static_cast<std::int64_t>(*noon) - 86400) : std::nullopt;
        if (!before) return std::nullopt;
        return day_bound(before->year, before->month, before->day, end);
    }
    if (text.front() == '@') {
        double seconds = 0;
        const auto [end_ptr, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), seconds);
        // The number must fill the rest of the text, and from_chars also accepts "inf" and "nan",
        // which are refused here.
        if (ec != std::errc{} || end_ptr != text.data() + text.size() || !std::isfinite(seconds))
            return std::nullopt;
        return seconds;
    }
    if (const char unit = text.back();
        unit == 's' || unit == 'm' || unit == 'h' || unit == 'd' || unit == 'w') {
        // Unsigned, so "-5m" does not read as a span and cannot name a future time; it falls
        // through to the calendar form, which refuses it.
        std::uint64_t count = 0;
        const auto [end_ptr, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, count);
        if (ec == std::errc{} && end_ptr == text.data() + text.size() - 1 && text.size() > 1 &&
            count < 1'000'000'000) {
            const double unit_seconds = unit == 's'   ? 1
                                        : unit == 'm' ? 60
                                        : unit == 'h' ? 3600
                                        : unit == 'd' ? 86400
                                                      : 604800;
            // "15m" gives now less 15 * 60 = 900 seconds; days and weeks are fixed lengths too, so
            // "1d" is 24 hours even across a clock change.
            return now - double(count) * unit_seconds;
        }
    }
    return calendar_text(text, end);
}

} // namespace tessaly::history
