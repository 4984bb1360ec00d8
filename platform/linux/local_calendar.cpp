#include "platform/local_calendar.hpp"

#include <ctime>

namespace tessaly::platform {

std::optional<CalendarTime> local_calendar(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (static_cast<std::int64_t>(t) != seconds || !::localtime_r(&t, &tm)) return std::nullopt;
    CalendarTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    out.year_day = tm.tm_yday;
    out.utc_offset = tm.tm_gmtoff;
    if (tm.tm_zone) out.zone = tm.tm_zone;
    return out;
}

std::optional<std::int64_t> from_local_calendar(int year, int month, int day, int hour, int minute,
                                                int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // let the system decide whether daylight saving applies
    // -1 is also the true answer for the last second of 1969; mktime sets tm_wday only on success.
    tm.tm_wday = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

} // namespace tessaly::platform
