/*
 * Keeps one thread running per volume and retries after each failed run. The thread loops over
 * serve_volume until that returns true or a stop is requested, then marks its Reader ended;
 * has_reader later joins and removes such entries, so a device can get a new reader. watch_for_new
 * polls the partition list and goes through has_reader before start. mutex_ guards the list of
 * readers, not the work of the threads.
 */
#include "journald/volume_set.hpp"

#include <algorithm>

#include "back_function/common/console.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/journal/discovery.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "journald/volume_reader.hpp"

namespace tessaly::journald {

namespace {
constexpr auto RESTART_PAUSE = std::chrono::seconds(5);
}

void VolumeSet::start(const platform::Partition& volume, std::function<void()> opened) {
    auto reader = std::make_unique<Reader>();
    reader->device = volume.device;
    // The thread keeps this raw pointer; it stays valid when the unique_ptr moves into readers_,
    // because the Reader itself does not move.
    Reader* r = reader.get();
    reader->thread =
        std::jthread([this, r, volume, opened = std::move(opened)](std::stop_token stop) mutable {
            journal::set_current_thread_name(journal::reader_thread_name(volume.device));
            // A reader that ends (its journal overflowed) starts again: the service outlives any one of
            // them. An unmounted volume's reader ends for good; the volume may be found again later.
            while (!stop.stop_requested()) {
                // Each run takes a fresh id, so a volume that starts again is announced as 2, say,
                // after it ended as 1.
                if (serve_volume(next_id_++, volume, system_, hub_, debug_, stop, opened)) break;
                // Only the first run reports back to the caller of start.
                opened = nullptr;
                if (!common::sleep_for(stop, RESTART_PAUSE)) break;
                common::print_line("[" + journal::current_thread_name() + "] starting again");
            }
            r->ended = true;
        });
    std::lock_guard lock(mutex_);
    readers_.push_back(std::move(reader));
}

bool VolumeSet::has_reader(const std::string& device) {
    std::lock_guard lock(mutex_);
    std::erase_if(readers_, [](const auto& r) { return r->ended.load(); }); // joins the ended ones
    return std::any_of(readers_.begin(), readers_.end(), [&](const auto& r) { return r->device == device; });
}

void VolumeSet::watch_for_new(std::stop_token stop, std::chrono::milliseconds interval) {
    std::vector<std::string> known; // the last list's devices: only a changed list is probed again
    while (common::sleep_for(stop, interval)) {
        const auto list = system_.list_partitions();
        if (!list.partitions) continue;
        std::vector<std::string> seen;
        for (const auto& p : *list.partitions)
            seen.push_back(p.device);
        if (seen == known) continue;
        known = std::move(seen);
        for (const auto& partition : *list.partitions) {
            if (!partition.journal_capable || has_reader(partition.device)) continue;
            if (system_.probe(partition.device).result != platform::JournalProbe::Result::Found) continue;
            {
                std::lock_guard lock(common::PRINT_LOCK);
                if (debug_) common::print_line("USN Journal знайдено на " + partition.device + ".");
                common::print_line("Диски для моніторингу: ['" + partition.device + "']");
                common::print_line("");
            }
            start(partition);
        }
    }
}

void VolumeSet::stop_all() {
    std::vector<std::unique_ptr<Reader>> readers;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined outside it, so waiting for the threads blocks no
        // other user of mutex_.
        readers.swap(readers_);
    }
    // All are asked to stop before the first join, so they wind down side by side.
    for (auto& r : readers)
        r->thread.request_stop();
    readers.clear(); // joins them
}

} // namespace tessaly::journald
