#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "back_function/common/bounded_queue.hpp"
#include "back_function/journal/classifier.hpp"
#include "back_function/journal/discovery.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "platform/volume_journal.hpp"

namespace tessaly::journal {

using SharedBuffer = common::BoundedQueue<JournalEvent>;
inline constexpr std::size_t SHARED_BUFFER_CAPACITY = 10'000;
inline constexpr std::chrono::seconds THREAD_CHECK_INTERVAL{30};
inline constexpr std::chrono::milliseconds GET_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds VOLUME_RESCAN_INTERVAL{2000};

// The reader of one volume: opens its journal, then reads and classifies records until the
// journal refuses a read, the volume is unmounted, an unexpected error happens or a stop is
// requested. Its console lines start with the calling thread's journal name
// (set_current_thread_name). True when it ended because the volume is gone.
// The program's own state folder as the journal's rules see it, so its databases never become
// rows; empty when unknown.
std::string journal_state_folder();

bool monitor_volume_thread(const std::string& volume, SharedBuffer& shared_buffer, bool debug,
                           std::stop_token stop,
                           platform::JournalSystem& system = platform::system_journals(),
                           Clock& clock = system_clock());

struct MonitorOptions {
    platform::JournalSystem* system = nullptr; // the running system's when null
    Clock* clock = nullptr;
    EventBuffer* buffer = nullptr; // the process-wide buffer when null
    // Where the events go instead of the buffer (tessaly-cli journal prints them).
    std::function<void(JournalEvent&&)> sink;
    // Told how many volumes discovery found, before their readers start (0: monitoring ends).
    std::function<void(std::size_t)> on_discovered;
    std::chrono::milliseconds thread_check_interval = THREAD_CHECK_INTERVAL;
    std::chrono::milliseconds get_timeout = GET_TIMEOUT;
    // How often the partition list is read again, for volumes mounted after the start.
    std::chrono::milliseconds rescan_interval = VOLUME_RESCAN_INTERVAL;
};

// The journal monitor: finds the volumes with a journal, starts one reader per volume and moves
// their events into the event buffer until a reader ends or a stop is requested; then it
// stops the other readers too. A volume mounted later gets a reader within a rescan interval;
// a reader whose volume was unmounted ends alone, and the others go on.
void start_monitoring2(bool debug_mode, std::stop_token stop, MonitorOptions options = {});

} // namespace tessaly::journal
