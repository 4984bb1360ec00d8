#include "back_function/journal/monitor.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/journal/discovery.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "platform/state_folder.hpp"

namespace tessaly::journal {

std::string journal_state_folder() {
    return platform::user_state_folder().string();
}

namespace {

void say(const std::string& thread_name, const std::string& text) {
    std::lock_guard lock(common::PRINT_LOCK);
    common::print_line("[" + thread_name + "] " + text);
}

// One lock is held for the whole list, so that other threads that take it cannot print between
// these lines.
void say_all(const std::string& thread_name, const std::vector<std::string>& lines) {
    std::lock_guard lock(common::PRINT_LOCK);
    for (const auto& line : lines)
        common::print_line("[" + thread_name + "] " + line);
}

} // namespace

bool monitor_volume_thread(const std::string& volume, SharedBuffer& shared_buffer, bool debug,
                           std::stop_token stop, platform::JournalSystem& system, Clock& clock) {
    const std::string thread_name = current_thread_name();
    bool gone = false;
    std::unique_ptr<platform::VolumeJournal> journal;
    try {
        auto opening = system.open(volume);
        if (!opening.journal) {
            say_all(thread_name, opening.messages);
        } else {
            journal = std::move(opening.journal);
            PathResolver path_resolver(journal->file_ids(), debug, thread_name, clock);
            const auto failure = journal->query();
            if (!failure.empty()) {
                say_all(thread_name, failure);
            } else {
                say(thread_name, "Journal OK");
                const PathConventions conventions =
                    system.drive_letters()
                        ? PathConventions::for_windows()
                        : PathConventions::for_mount(volume, journal_home_folder(), journal_state_folder());
                Classifier classifier(
                    conventions, path_resolver,
                    [&shared_buffer, &stop](JournalEvent&& e) {
                        return shared_buffer.put(std::move(e), stop);
                    },
                    clock, thread_name, debug);
                // Left uninitialised: only what a read fills is ever looked at.
                std::unique_ptr<std::byte[]> buffer(new std::byte[READ_BUFFER_SIZE]);
                const std::span<std::byte> whole(buffer.get(), READ_BUFFER_SIZE);
                bool reading = true;
                while (reading && !stop.stop_requested()) {
                    auto result = journal->read(whole, stop);
                    switch (result.status) {
                    case platform::JournalRead::Status::Stopped:
                        reading = false;
                        break;
                    case platform::JournalRead::Status::Retry:
                        say_all(thread_name, result.messages);
                        break;
                    case platform::JournalRead::Status::Refused:
                        say_all(thread_name, result.messages);
                        reading = false;
                        break;
                    case platform::JournalRead::Status::Gone:
                        say_all(thread_name, result.messages);
                        reading = false;
                        gone = true;
                        break;
                    case platform::JournalRead::Status::Data:
                        if (result.bytes > 8) {
                            const auto next = classifier.process_read_buffer(whole.first(result.bytes));
                            if (next) journal->set_start_usn(*next);
                        }
                        break;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(common::PRINT_LOCK);
        common::print_line("[" + thread_name + "] КРИТИЧНА ПОМИЛКА: " + e.what());
        common::print_line(std::string("    ") + typeid(e).name());
    } catch (...) {
        say(thread_name, "КРИТИЧНА ПОМИЛКА: unknown error");
    }
    journal.reset(); // closes the volume and its event
    say(thread_name, "Моніторинг завершено. Хендли закрито.");
    return gone;
}

namespace {

// One volume's thread with the state it shares with the consumer. The thread is the last member,
// so it is destroyed first, which stops and joins it while the name and the flags it uses still
// exist.
struct VolumeReader {
    std::string drive;
    std::atomic<bool> alive{true};
    std::atomic<bool> gone{false};
    std::jthread thread;
};

std::unique_ptr<VolumeReader> start_reader(const std::string& drive, SharedBuffer& shared, bool debug,
                                           platform::JournalSystem& system, Clock& clock) {
    auto reader = std::make_unique<VolumeReader>();
    reader->drive = drive;
    // The thread gets the plain pointer: the reader lives on the heap, so its address holds when
    // the unique_ptr moves into the vector and when the vector grows.
    VolumeReader* r = reader.get();
    reader->thread = std::jthread([r, &shared, debug, &system, &clock](std::stop_token st) {
        set_current_thread_name(reader_thread_name(r->drive));
        // The order matters: gone is written before alive, so whoever sees alive as false also
        // sees the final gone. The other way round, an unmounted volume could pass for a failed
        // reader.
        r->gone = monitor_volume_thread(r->drive, shared, debug, st, system, clock);
        r->alive = false;
    });
    return reader;
}

// Reads the partition list again now and then, and names the volumes with a journal that have
// no reader, with the discovery's console lines. Only a changed set of unread volumes is probed.
class VolumeRescan {
public:
    // The clock starts at construction, right after discovery has read the list, so the first look
    // comes a full interval later.
    VolumeRescan(platform::JournalSystem& system, bool debug, std::chrono::milliseconds interval)
        : system_(system), debug_(debug), interval_(interval), last_(std::chrono::steady_clock::now()) {}

    // The consumer calls this on each pass of its loop; until the interval is over it returns
    // without touching the system.
    std::vector<std::string> new_volumes(const std::vector<std::unique_ptr<VolumeReader>>& readers) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < interval_) return {};
        // Set before the list is read, so a listing that fails also waits an interval for its next
        // try. It leaves known_ unchanged.
        last_ = now;
        const auto list = system_.list_partitions();
        if (!list.partitions) return {};
        // The volumes that could have a reader and have none: a volume unmounted and mounted
        // again between two looks leaves the list as it was, but its reader has gone.
        std::vector<std::string> unread;
        for (const auto& partition : *list.partitions) {
            // Names are compared with the readers' without trailing backslashes: "C:\" becomes
            // "C:", while a lone backslash stays.
            std::string drive = partition.device;
            while (drive.size() > 1 && drive.back() == '\\')
                drive.pop_back();
            if (!partition.journal_capable) continue;
            if (std::any_of(readers.begin(), readers.end(), [&](const auto& r) { return r->drive == drive; }))
                continue;
            unread.push_back(std::move(drive));
        }
        // Say D: and E: are unread and only D: has a journal. D: gets a reader, so the next look
        // finds just E:, which differs from known_ and is probed once more. After that the list
        // stays the same and E: is left in peace.
        if (unread == known_) return {};
        known_ = unread;
        std::vector<std::string> found;
        for (const auto& drive : unread) {
            if (system_.probe(drive).result != platform::JournalProbe::Result::Found) continue;
            if (debug_) common::print_line("USN Journal знайдено на " + drive + ".");
            found.push_back(drive);
        }
        if (!found.empty()) {
            std::string listed = "[";
            for (std::size_t i = 0; i < found.size(); ++i)
                listed += (i ? ", '" : "'") + found[i] + "'";
            std::lock_guard lock(common::PRINT_LOCK);
            common::print_line("Диски для моніторингу: " + listed + "]");
            common::print_line("");
        }
        return found;
    }

private:
    platform::JournalSystem& system_;
    bool debug_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
    std::vector<std::string> known_; // the unread volumes of the last look; only a change is probed again
};

} // namespace

// Blocks the calling thread until monitoring ends; on_discovered and the sink are called on that
// thread.
void start_monitoring2(bool debug_mode, std::stop_token stop, MonitorOptions options) {
    platform::JournalSystem& system = options.system ? *options.system : platform::system_journals();
    Clock& clock = options.clock ? *options.clock : system_clock();
    EventBuffer& buffer = options.buffer ? *options.buffer : event_buffer();

    // Discovery.
    std::vector<std::string> drives;
    for (const auto& partition : discover_volumes(system, debug_mode))
        drives.push_back(partition.device);
    // Comes before the test for an empty list, so that the caller also hears of 0 volumes.
    if (options.on_discovered) options.on_discovered(drives.size());
    if (drives.empty()) return;

    // The readers.
    SharedBuffer SHARED_BUFFER(SHARED_BUFFER_CAPACITY);
    std::string listed = "[";
    for (std::size_t i = 0; i < drives.size(); ++i)
        listed += (i ? ", '" : "'") + drives[i] + "'";
    listed += "]";
    {
        std::lock_guard lock(common::PRINT_LOCK);
        common::print_line("Диски для моніторингу: " + listed);
        common::print_line("");
    }
    std::vector<std::unique_ptr<VolumeReader>> readers;
    for (const auto& drive : drives)
        readers.push_back(start_reader(drive, SHARED_BUFFER, debug_mode, system, clock));
    VolumeRescan rescan(system, debug_mode, options.rescan_interval);

    // The consumer.
    auto last_check = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        // An unmounted volume's reader ends alone; its drive may come back later.
        std::erase_if(readers, [](const auto& r) { return r->gone && !r->alive; });
        // Dead readers are looked for once per interval, 30 seconds by default. Until then a
        // failed reader can go unnoticed while events of the other volumes are still delivered.
        if (std::chrono::steady_clock::now() - last_check > options.thread_check_interval) {
            bool all_alive = true;
            for (const auto& r : readers)
                all_alive = all_alive && r->alive;
            if (!all_alive) {
                common::print_line("УВАГА! Один з потоків завершився.");
                break;
            }
            last_check = std::chrono::steady_clock::now();
        }
        // Follows the removal of ended readers, so a volume that was mounted again has no old
        // reader in the list and counts as unread.
        for (const auto& drive : rescan.new_volumes(readers))
            readers.push_back(start_reader(drive, SHARED_BUFFER, debug_mode, system, clock));
        // The timeout gives the checks above their turn when the volumes are quiet. An empty
        // result goes back to the loop condition, which notices a stop.
        auto record = SHARED_BUFFER.get(stop, options.get_timeout);
        if (!record) continue;
        if (options.sink)
            options.sink(std::move(*record));
        else
            buffer.add_event(std::move(*record), true);
        SHARED_BUFFER.task_done();
    }
    // Reached after a stop or a dead reader. Records still in the queue are not delivered.
    common::print_line("Програму завершено.");
    // The other readers would otherwise fill the queue and wait on it for ever.
    for (auto& r : readers)
        r->thread.request_stop();
    // By now each reader has been asked to stop, so they wind down side by side and not one after
    // another.
    readers.clear(); // joins them
}

} // namespace tessaly::journal
