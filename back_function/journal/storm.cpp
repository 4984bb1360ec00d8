/*
 * Detects bursts of events and mutes the top-level folder they fall under. Each counted event puts
 * its time into that folder's ring; once the ring is full and spans less than THROTTLE_WINDOW, the
 * folder goes into the muted map, which is_muted reads. Both maps belong to the caller, and both
 * functions must get times from the same clock.
 */
#include "back_function/journal/storm.hpp"

#include <cstdio>

#include "back_function/common/console.hpp"

namespace tessaly::journal {

bool is_muted(common::TimedMap<std::string, double>& muted_folders, const std::string& top_level_folder,
              double system_time) {
    // The stored value is the end of the mute and is exclusive: a storm at 100 mutes at 109.9 but
    // no longer at 110.
    const double* until = muted_folders.find(top_level_folder, system_time);
    return until && system_time < *until;
}

bool check_for_storm(std::string_view original_folder_path, const std::string& top_level_folder_to_mute,
                     double system_time, common::TimedMap<std::string, EventTimes>& folder_event_timestamps,
                     common::TimedMap<std::string, double>& muted_folders, std::string_view thread_name,
                     bool debug, const PathConventions& conv, std::optional<bool> folder_is_system) {
    const std::string_view top = top_level_folder_to_mute;
    const std::string_view drive = top.substr(0, drive_size(top, conv));
    if (top.substr(drive.size()).find_first_not_of(conv.drive_letters ? "\\/" : "/") ==
        std::string_view::npos) {
        if (debug) {
            std::lock_guard lock(common::PRINT_LOCK);
            common::print_line("");
            common::print_line("[STORM] Виявлено активність у корені " + drive_label(drive, conv) +
                               ", але глушіння кореня заборонено.");
        }
        return false;
    }
    // The test looks at the event's own folder, not at the top-level one, and system events leave
    // no time in the ring.
    if (folder_is_system ? *folder_is_system : is_system_path(original_folder_path, conv)) return false;

    EventTimes* times = folder_event_timestamps.find(top_level_folder_to_mute, system_time);
    if (!times) times = &folder_event_timestamps.put(top_level_folder_to_mute, EventTimes{}, system_time);
    times->push(system_time);

    // A full ring stays full, so every later event repeats the test over the latest 50. Events 10
    // ms apart span 49 gaps, 0.49 s, and trigger; at 25 ms they span 1.225 s and do not.
    if (times->size() == THROTTLE_LIMIT) {
        const double time_delta = times->newest() - times->oldest();
        if (time_delta < THROTTLE_WINDOW) {
            char delta[32];
            std::snprintf(delta, sizeof delta, "%.3f", time_delta);
            {
                std::lock_guard lock(common::PRINT_LOCK);
                common::print_line("");
                common::print_line("[!!!] STORM DETECTED! (" + std::string(thread_name) +
                                   ") Заглушено папку верхнього рівня: " + top_level_folder_to_mute + " на " +
                                   std::to_string(static_cast<int>(MUTE_DURATION)) + " сек.");
                // Blank and no-break space alternate, so consoles that trim blanks keep the indent.
                common::print_line(" \u00a0 \u00a0 \u00a0(Причина: " + std::to_string(THROTTLE_LIMIT) +
                                   " подій за " + delta + " сек у " + std::string(original_folder_path) +
                                   ")");
            }
            muted_folders.put(top_level_folder_to_mute, system_time + MUTE_DURATION, system_time);
            // Emptying the ring means 50 new events are needed before the folder can trigger
            // again; otherwise the very next call could report the same burst.
            times->clear();
            return true;
        }
    }
    return false;
}

} // namespace tessaly::journal
