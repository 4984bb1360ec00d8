/*
 * Writes a calendar time as text by walking a strftime-style format once, from left to right.
 * format_date_time copies ordinary characters and hands each directive it knows to convert, which
 * appends to the same output string. Directives that stand for a longer pattern go through
 * compose, which calls convert again for their parts. The two rule sets part at a directive that
 * is not known: Strict drops the text built so far, Lenient keeps the "%" and goes on. The lookup
 * tables are constant, so calls share no changing state.
 */
#include "back_function/common/date_format.hpp"

#include <array>
#include <cstdlib>

namespace tessaly::common {
namespace {

using platform::CalendarTime;

// known() accepts exactly these characters, and each has a case in convert. One added here alone
// would be accepted and write nothing, through convert's default.
constexpr std::string_view DIRECTIVES = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
// The GNU C library copies a modifier that does not fit its conversion as text ("%Ea").
constexpr std::string_view NOT_WITH_E = "aAbBdDeFgGhHIjmMSUVwW";
// The same for the O modifier: "%OY" comes out as typed, while "%Od" gives what "%d" gives.
constexpr std::string_view NOT_WITH_O = "aAcDFxXY";

constexpr std::array<std::string_view, 7> DAYS = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> MONTHS = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};

// Rounds towards minus infinity, where C++ division rounds towards zero: for -1 and 100 the
// quotient is 0, the remainder is not 0 and the signs differ, so the result is -1.
long floor_div(long a, long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// For a positive b the result lies in 0..b-1 even when a is negative (-1 and 12 give 11), so it
// can serve as an array index.
long floor_mod(long a, long b) {
    return a - floor_div(a, b) * b;
}

bool leap(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The width counts digits only and the padding goes after the sign: -5 with width 2 and '0' gives
// "-05". Longer numbers are not cut.
void number(std::string& out, long value, int width, char pad) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), pad);
    out += digits;
}

// Days since the Monday that starts ISO week 1 of the year of `year_day`; negative before it.
int iso_week_days(int year_day, int weekday) {
    // 378, added so that the left side of % stays positive: iso_week passes a year_day as low as
    // -366, and a negative remainder would move the result to the wrong week.
    constexpr int big_multiple_of_7 = (366 / 7 + 2) * 7;
    // For a 1 January (year_day 0) that is a Friday (5), 377 % 7 is 6, so the result is 0 - 6 + 3
    // = -3: week 1 starts three days later.
    return year_day - (year_day - weekday + 4 + big_multiple_of_7) % 7 + 3;
}

struct IsoWeek {
    long year;
    int week;
};

// The days around New Year can belong to a week of the neighbouring year, so the year is returned
// with the week. Friday 1 January 2021 gives -3, is counted again as day 366 of 2020, gives 368,
// and so falls in week 53 of 2020.
IsoWeek iso_week(const CalendarTime& t) {
    long year = t.year;
    int days = iso_week_days(t.year_day, t.weekday);
    if (days < 0) {
        --year;
        // The year is already decremented here, so leap() gives the length of the year before,
        // which is what the day number must be extended by.
        days = iso_week_days(t.year_day + (365 + leap(year)), t.weekday);
    } else {
        // Counts the day from the start of the next year. Monday 30 December 2024 is day 364 - 366
        // = -2, which gives 0: the first day of week 1 of 2025.
        const int next = iso_week_days(t.year_day - (365 + leap(year)), t.weekday);
        if (next >= 0) {
            ++year;
            days = next;
        }
    }
    return {year, days / 7 + 1};
}

// Declared ahead because compose and convert call each other.
void convert(std::string& out, char c, char modifier, const CalendarTime& t);

// Meant for convert's own fixed patterns, as it checks no directive. Those patterns hold only
// simple directives, so the recursion ends after one level.
void compose(std::string& out, std::string_view format, const CalendarTime& t) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size())
            convert(out, format[++i], 0, t);
        else
            out.push_back(format[i]);
    }
}

void convert(std::string& out, char c, char modifier, const CalendarTime& t) {
    // A modifier that does fit changes nothing below: "%Ey" gives the same text as "%y".
    if ((modifier == 'E' && NOT_WITH_E.find(c) != std::string_view::npos) ||
        (modifier == 'O' && NOT_WITH_O.find(c) != std::string_view::npos)) {
        out += '%';
        out += modifier;
        out += c;
        return;
    }
    // Both names are looked up before the switch, whatever the directive, so an out-of-range
    // weekday or month is wrapped to keep the index inside its table.
    const auto day_name = DAYS[static_cast<std::size_t>(floor_mod(t.weekday, 7))];
    const auto month_name = MONTHS[static_cast<std::size_t>(floor_mod(t.month - 1, 12))];
    switch (c) {
    case 'a':
        out += day_name.substr(0, 3);
        break;
    case 'A':
        out += day_name;
        break;
    case 'b':
    case 'h':
        out += month_name.substr(0, 3);
        break;
    case 'B':
        out += month_name;
        break;
    case 'c':
        compose(out, "%a %b %e %H:%M:%S %Y", t);
        break;
    case 'C':
        number(out, floor_div(t.year, 100), 1, '0');
        break;
    case 'd':
        number(out, t.day, 2, '0');
        break;
    case 'D':
    case 'x':
        compose(out, "%m/%d/%y", t);
        break;
    case 'e':
        number(out, t.day, 2, ' ');
        break;
    case 'F':
        compose(out, "%Y-%m-%d", t);
        break;
    case 'g':
        number(out, floor_mod(iso_week(t).year, 100), 2, '0');
        break;
    case 'G':
        number(out, iso_week(t).year, 1, '0');
        break;
    case 'H':
        number(out, t.hour, 2, '0');
        break;
    case 'I':
        // Hours 0 and 12 both show as 12; 13 shows as 01.
        number(out, t.hour % 12 == 0 ? 12 : t.hour % 12, 2, '0');
        break;
    case 'j':
        number(out, t.year_day + 1, 3, '0');
        break;
    case 'm':
        number(out, t.month, 2, '0');
        break;
    case 'M':
        number(out, t.minute, 2, '0');
        break;
    case 'n':
        out += '\n';
        break;
    case 'p':
        out += t.hour < 12 ? "AM" : "PM";
        break;
    case 'r':
        compose(out, "%I:%M:%S %p", t);
        break;
    case 'R':
        compose(out, "%H:%M", t);
        break;
    case 'S':
        number(out, t.second, 2, '0');
        break;
    case 't':
        out += '\t';
        break;
    case 'T':
    case 'X':
        compose(out, "%H:%M:%S", t);
        break;
    case 'u':
        number(out, t.weekday == 0 ? 7 : t.weekday, 1, '0');
        break;
    case 'U':
        // Weeks start on Sunday, and the days before the year's first Sunday are week 00: a 1
        // January that is a Wednesday gives (0 - 3 + 7) / 7 = 0.
        number(out, (t.year_day - t.weekday + 7) / 7, 2, '0');
        break;
    case 'V':
        number(out, iso_week(t).week, 2, '0');
        break;
    case 'w':
        number(out, t.weekday, 1, '0');
        break;
    case 'W':
        // (weekday + 6) % 7 renumbers the days from Monday as 0, so the same sum counts weeks that
        // start on Monday.
        number(out, (t.year_day - (t.weekday + 6) % 7 + 7) / 7, 2, '0');
        break;
    case 'y':
        number(out, floor_mod(t.year, 100), 2, '0');
        break;
    case 'Y':
        number(out, t.year, 1, '0');
        break;
    case 'z':
        if (t.utc_offset) {
            // The sign is written apart from the size, so an offset of -1800 seconds keeps its
            // minus and gives "-0030"; 19800 is 330 minutes and gives "+0530".
            const long minutes = std::labs(*t.utc_offset) / 60;
            out += *t.utc_offset < 0 ? '-' : '+';
            number(out, minutes / 60 * 100 + minutes % 60, 4, '0');
        }
        break;
    case 'Z':
        out += t.zone;
        break;
    case '%':
        out += '%';
        break;
    default:
        break;
    }
}

bool known(char c) {
    return c != '\0' && DIRECTIVES.find(c) != std::string_view::npos;
}

// The directive that starts at the "%" at `at`, with its flags, width and modifier, as it was typed.
std::string directive_text(std::string_view format, std::size_t at) {
    std::size_t end = at + 1;
    while (end < format.size() && std::string_view("-_0^#").find(format[end]) != std::string_view::npos)
        ++end;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9')
        ++end;
    if (end < format.size() && (format[end] == 'E' || format[end] == 'O')) ++end;
    // Takes the conversion character whatever it is; a format that ends earlier yields what there
    // is, down to a lone "%".
    if (end < format.size()) ++end;
    return std::string(format.substr(at, end - at));
}

} // namespace

FormattedDate format_date_time(std::string_view format, const CalendarTime& when, DirectiveRules rules) {
    FormattedDate result;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '\0' && rules == DirectiveRules::Strict) return {{}, "\\0"};
        if (c != '%') {
            result.text.push_back(c);
            continue;
        }
        std::size_t at = i + 1;
        char modifier = 0;
        // Lenient leaves the modifier unread, so "%Ey" fails the lookup at "E" and is copied as
        // text.
        if (rules == DirectiveRules::Strict && at < format.size() && (format[at] == 'E' || format[at] == 'O'))
            modifier = format[at++];
        if (at < format.size() && known(format[at])) {
            convert(result.text, format[at], modifier, when);
            i = at;
            continue;
        }
        // Only the first refusal is kept. Lenient can therefore return text and a refused
        // directive together.
        if (result.refused.empty()) result.refused = directive_text(format, i);
        if (rules == DirectiveRules::Strict) return {{}, result.refused};
        // Only the "%" is copied and i stays on it, so the characters after it are read afresh: in
        // "%5%d" the "%d" is still converted.
        result.text.push_back('%');
    }
    return result;
}

std::string unsupported_format_message(std::string_view directive) {
    return "format '" + std::string(directive) + "' is not supported";
}

} // namespace tessaly::common
