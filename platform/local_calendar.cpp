/*
 * Builds a CalendarTime from a date as written: the given fields are copied, the weekday and day
 * of the year are derived by counting days, and the zone fields stay empty.
 */
#include "platform/local_calendar.hpp"

#include <chrono>

namespace tessaly::platform {

CalendarTime calendar_date(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days days{std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                        std::chrono::day(static_cast<unsigned>(day))};
    CalendarTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.weekday = static_cast<int>(weekday(days).c_encoding());
    // 1 January gives 0, so 1 February gives 31.
    t.year_day = static_cast<int>((days - sys_days(std::chrono::year(year) / January / 1)).count());
    return t;
}

} // namespace tessaly::platform
