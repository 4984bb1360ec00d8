#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::platform {

// A moment as a calendar shows it, with everything a date format may ask of it.
struct CalendarTime {
    int year = 1970;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;   // 0-60
    int weekday = 4;  // 0 Sunday to 6 Saturday
    int year_day = 0; // 0 for 1 January
    // Known when the system's clock was read; a date written in a file's tag has no zone.
    std::optional<long> utc_offset; // seconds east of UTC
    std::string zone;               // the zone's abbreviation ("CET"), or the system's name for it
};

// A date and time as written, without a zone; the weekday and the day of the year are worked
// out. Nothing is checked: the caller passes a valid date.
CalendarTime calendar_date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The local clock's reading (time zone and daylight saving of the system) of `seconds` since the
// Unix epoch, before 1970 too; absent when the system cannot convert it. Thread-safe.
std::optional<CalendarTime> local_calendar(std::int64_t seconds);

// The moment, in seconds since the Unix epoch, that the local clock shows as the given date and
// time; absent when there is none. A time that daylight saving skips or repeats is taken as the
// system takes it.
std::optional<std::int64_t> from_local_calendar(int year, int month, int day, int hour, int minute,
                                                int second);

} // namespace tessaly::platform
