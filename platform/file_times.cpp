#include "platform/file_times.hpp"

#include "platform/local_calendar.hpp"

namespace tessaly::platform {

using namespace std::chrono;

std::optional<LocalDateTime> to_local_time(SystemTime when) {
    const auto whole = floor<seconds>(when);
    const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm tm{};
    if (!local_calendar(t, tm)) return std::nullopt;
    return LocalDateTime{tm.tm_year + 1900,
                         tm.tm_mon + 1,
                         tm.tm_mday,
                         tm.tm_hour,
                         tm.tm_min,
                         tm.tm_sec,
                         static_cast<int>(duration_cast<microseconds>(when - whole).count())};
}

std::optional<SystemTime> from_local_time(const LocalDateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1; // let the system decide whether daylight saving applies
    const std::time_t t = std::mktime(&tm);
    // -1 is also the true answer for the last second of 1969.
    if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    return system_clock::from_time_t(t) + microseconds(local.microsecond);
}

LocalDate local_date(std::int64_t seconds) {
    const auto local = to_local_time(SystemTime(std::chrono::seconds(seconds)));
    if (!local) return {};
    return {local->year, local->month, local->day};
}

} // namespace tessaly::platform
