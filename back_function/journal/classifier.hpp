#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "back_function/common/timed_map.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/journal/path_conventions.hpp"
#include "back_function/journal/storm.hpp"
#include "back_function/journal/usn_format.hpp"

namespace tessaly::journal {

// Turns a file reference number of the reader's volume into a full path, or nothing.
class Resolver {
public:
    virtual ~Resolver() = default;
    virtual std::optional<std::string> resolve(std::uint64_t file_id) = 0;
    // A folder was renamed or moved: remembered paths at or under `old_path` now lie under `new_path`.
    virtual void folder_renamed(std::string_view old_path, std::string_view new_path, char separator) {
        (void)old_path;
        (void)new_path;
        (void)separator;
    }
};

// `path` with its leading `old_prefix` (whole components) replaced by `new_prefix`; false and
// unchanged when `path` is not at or under `old_prefix`.
bool rebase_path(std::string& path, std::string_view old_prefix, std::string_view new_prefix, char separator);

// The clocks of a reader: wall-clock Unix seconds for the storm check, a steady clock for the caches.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double wall() = 0;
    virtual double steady() = 0;
};
Clock& system_clock();

// Where finished events go (the shared queue); false means the reader is stopping.
using EventSink = std::function<bool(JournalEvent&&)>;

// The local time of `unix_seconds` as "%d-%m-%y %H:%M:%S".
std::string format_local_time(double unix_seconds);

// The classification of one volume reader: relevant records become created, deleted, renamed
// and moved events, paired, filtered and storm-checked.
class Classifier {
public:
    Classifier(PathConventions conventions, Resolver& resolver, EventSink sink, Clock& clock,
               std::string thread_name, bool debug);

    // Starts a new read buffer (empties processed_in_this_batch).
    void begin_buffer();
    // Classifies one record; false when the sink refused the event because of a stop.
    bool classify(const UsnRecord& record);
    // Parses the meaningful bytes of one read and classifies each record. Gives the USN for the
    // next read (the first 8 bytes), or nothing when the read held 8 bytes or fewer.
    std::optional<std::uint64_t> process_read_buffer(std::span<const std::byte> data);

    const PathConventions& conventions() const { return conv_; }
    StormState& storm() { return storm_; }
    // Who hears of storm mutes and their counts; without one, the process-wide buffer's observer.
    void set_observer(std::shared_ptr<EventObserver> observer) { observer_ = std::move(observer); }

    struct RenameEntry {
        std::string old_path;
        double timestamp = 0;
    };

private:
    const std::string& local_time(double exact_time);
    void start_mute_count(const std::string& top, double now, std::uint64_t file_ref);
    void count_muted(const UsnRecord& r, const std::string& top, double now);
    struct Action {
        std::string_view action;
        std::string src_path;
        std::optional<std::string> dest_path;
    };
    std::optional<std::string> full_path_of(const UsnRecord& r, bool is_delete);
    std::optional<Action> action_of(const UsnRecord& r, std::string full_path, bool is_delete, bool in_bin,
                                    double exact_time, double steady);
    void note_folder_rename(const UsnRecord& r, const std::string& full_path);

    PathConventions conv_;
    Resolver& resolver_;
    EventSink sink_;
    Clock& clock_;
    std::string thread_name_;
    bool debug_;

    common::TimedMap<std::uint64_t, std::string_view> recently_processed_cache{256, 0.05};
    common::TimedMap<std::uint64_t, RenameEntry> rename_cache{100'000, 15.0};
    common::LruMap<std::uint64_t, std::string> path_history{10'000};
    // The old paths of folders whose rename is half read, whatever becomes of the rename's event.
    common::TimedMap<std::uint64_t, std::string> folder_old_paths{1024, 15.0};
    StormState storm_;
    std::shared_ptr<EventObserver> observer_;
    std::unordered_map<std::uint64_t, std::string_view> processed_in_this_batch; // the file's last action

    std::string lower_; // scratch for the lower-cased path
    long long cached_second_ = -1;
    std::string cached_time_text_;
};

} // namespace tessaly::journal
