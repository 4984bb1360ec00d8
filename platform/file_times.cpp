#include "platform/file_times.hpp"

namespace tessaly::platform {

LocalDate local_date(std::int64_t seconds) {
    const auto local = to_local_time(SystemTime(std::chrono::seconds(seconds)));
    if (!local) return {};
    return {local->year, local->month, local->day};
}

} // namespace tessaly::platform
