#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "back_function/common/timed_map.hpp"
#include "back_function/journal/event_observer.hpp"
#include "back_function/journal/path_conventions.hpp"

namespace tessaly::journal {

inline constexpr std::size_t THROTTLE_LIMIT = 50;
inline constexpr double THROTTLE_WINDOW = 1.0; // seconds
inline constexpr double MUTE_DURATION = 10.0;  // seconds

// The times of a folder's last THROTTLE_LIMIT counted events; the oldest drops out when full.
class EventTimes {
public:
    void push(double t) {
        times_[(head_ + count_) % THROTTLE_LIMIT] = t;
        if (count_ < THROTTLE_LIMIT)
            ++count_;
        else
            head_ = (head_ + 1) % THROTTLE_LIMIT;
    }
    std::size_t size() const { return count_; }
    double oldest() const { return times_[head_]; }
    double newest() const { return times_[(head_ + count_ - 1) % THROTTLE_LIMIT]; }
    void clear() { head_ = count_ = 0; }

private:
    std::array<double, THROTTLE_LIMIT> times_{};
    std::size_t head_ = 0, count_ = 0;
};

// A mute being counted for an observer; `last_file` keeps the several records one change may
// write (Windows' create, extend and close) to one count.
struct MuteCount {
    std::shared_ptr<MuteTally> tally;
    std::uint64_t last_file = 0;
};

// The storm state of one volume reader; times are wall-clock Unix seconds.
struct StormState {
    common::TimedMap<std::string, EventTimes> folder_event_timestamps{10'000, 300.0};
    common::TimedMap<std::string, double> muted_folders{5'000, MUTE_DURATION};
    common::TimedMap<std::string, MuteCount> mute_counts{5'000, MUTE_DURATION}; // only with an observer
};

// Whether `top_level_folder` is muted at `system_time`.
bool is_muted(common::TimedMap<std::string, double>& muted_folders, const std::string& top_level_folder,
              double system_time);

// Counts an event of `original_folder_path` against its top-level folder; true when the event
// completes a storm (and is to be dropped), which mutes the folder for MUTE_DURATION.
// `folder_is_system`, when given, is what is_system_path says of the folder (the reader knows it already).
bool check_for_storm(std::string_view original_folder_path, const std::string& top_level_folder_to_mute,
                     double system_time, common::TimedMap<std::string, EventTimes>& folder_event_timestamps,
                     common::TimedMap<std::string, double>& muted_folders, std::string_view thread_name,
                     bool debug, const PathConventions& conv,
                     std::optional<bool> folder_is_system = std::nullopt);

} // namespace tessaly::journal
