// Local time from the system's time-zone rules rather than the C runtime, whose localtime_s and
// mktime refuse every moment before 1970.
#include "platform/local_calendar.hpp"

#include <windows.h>

#include "platform/windows/wide.hpp"

namespace tessaly::platform {
namespace {

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
constexpr std::int64_t UNIX_EPOCH_SECONDS = 11'644'473'600;

// Accepts 1601-01-01 (-11644473600, which gives tick 0) up to the last second whose tick count
// fits a signed 64-bit integer. The check comes first because the multiplication below could
// otherwise overflow.
std::optional<FILETIME> filetime_of(std::int64_t seconds) {
    if (seconds < -UNIX_EPOCH_SECONDS || seconds > (INT64_MAX / TICKS_PER_SECOND) - UNIX_EPOCH_SECONDS)
        return std::nullopt;
    const auto ticks = static_cast<std::uint64_t>((seconds + UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::optional<std::int64_t> seconds_of(const SYSTEMTIME& st) {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return std::nullopt;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return ticks / TICKS_PER_SECOND - UNIX_EPOCH_SECONDS;
}

// The current zone's rules as they stood in `year` (GetTimeZoneInformationForYear knows the
// zone's history; the ...Ex conversions that would do the same are missing from Wine).
std::optional<TIME_ZONE_INFORMATION> rules_of_year(int year) {
    TIME_ZONE_INFORMATION rules{};
    if (year < 1601 || year > 30827 ||
        !GetTimeZoneInformationForYear(static_cast<USHORT>(year), nullptr, &rules))
        return std::nullopt;
    return rules;
}

} // namespace

std::optional<CalendarTime> local_calendar(std::int64_t seconds) {
    const auto ft = filetime_of(seconds);
    SYSTEMTIME utc{}, local{};
    if (!ft || !FileTimeToSystemTime(&*ft, &utc)) return std::nullopt;
    const auto rules = rules_of_year(utc.wYear);
    if (!rules || !SystemTimeToTzSpecificLocalTime(&*rules, &utc, &local)) return std::nullopt;
    const auto local_seconds = seconds_of(local);
    if (!local_seconds) return std::nullopt;
    CalendarTime out =
        calendar_date(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
    out.utc_offset = static_cast<long>(*local_seconds - seconds);
    const long standard = -(rules->Bias + rules->StandardBias) * 60L;
    out.zone = windows::narrow(*out.utc_offset == standard ? rules->StandardName : rules->DaylightName);
    return out;
}

// The inverse of local_calendar, using the rules of the given local year. Month and day count from
// 1, as in SYSTEMTIME; the milliseconds stay zero. Empty when the year is outside 1601 to 30827 or
// the system refuses the conversion.
std::optional<std::int64_t> from_local_calendar(int year, int month, int day, int hour, int minute,
                                                int second) {
    const auto rules = rules_of_year(year);
    if (!rules) return std::nullopt;
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    SYSTEMTIME utc{};
    if (!TzSpecificLocalTimeToSystemTime(&*rules, &local, &utc)) return std::nullopt;
    return seconds_of(utc);
}

} // namespace tessaly::platform
