/*
 * Converts between clock moments and local calendar fields by way of whole seconds since the
 * epoch, splitting off the microseconds before the calendar lookup and adding them back
 * afterwards.
 */
#include "platform/file_times.hpp"

#include "platform/local_calendar.hpp"

namespace tessaly::platform {

using namespace std::chrono;

std::optional<LocalDateTime> to_local_time(SystemTime when) {
    // Rounds down, not towards zero, so the remainder is never negative: 0.25 s before the epoch
    // becomes second -1 plus 750000 microseconds.
    const auto whole = floor<seconds>(when);
    const auto local = local_calendar(whole.time_since_epoch().count());
    if (!local) return std::nullopt;
    return LocalDateTime{local->year,
                         local->month,
                         local->day,
                         local->hour,
                         local->minute,
                         local->second,
                         static_cast<int>(duration_cast<microseconds>(when - whole).count())};
}

std::optional<SystemTime> from_local_time(const LocalDateTime& local) {
    const auto t =
        from_local_calendar(local.year, local.month, local.day, local.hour, local.minute, local.second);
    if (!t) return std::nullopt;
    return SystemTime(seconds(*t)) + microseconds(local.microsecond);
}

LocalDate local_date(std::int64_t seconds) {
    const auto local = local_calendar(seconds);
    // A time that cannot be converted gives the default date, 1970-01-01.
    if (!local) return {};
    return {local->year, local->month, local->day};
}

} // namespace tessaly::platform
