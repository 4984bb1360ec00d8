#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/journal/event_observer.hpp"

namespace tessaly::platform {
class RecycleBin;
}

namespace tessaly::runs {
class OperationRecorder;
}

namespace tessaly::journal {

// One file event, as the volume readers produce it and the Logs page shows it.
struct JournalEvent {
    std::string timestamp;   // local time, "%d-%m-%y %H:%M:%S"
    std::string action_type; // "created", "deleted", "renamed" or "moved"
    std::string src_path;
    std::optional<std::string> dest_path; // renames, moves and deletions into the recycle bin
    double exact_time = 0;                // Unix seconds, fraction kept
    std::uint64_t file_id = 0;
    int num = 0; // position in the buffer from 1, oldest first; set by the buffer
    // The insertion counter, set by the buffer and never reused: it names the event for undo and
    // removal even after the positions have moved on.
    std::uint64_t event_id = 0;

    bool operator==(const JournalEvent&) const = default;
};

// The record on one console line, every key with its value.
std::string describe(const JournalEvent& record);

// What an undo of several events did, for the window to tell.
struct UndoReport {
    std::vector<JournalEvent> tried; // the chosen events in the order of undo, newest first
    std::size_t undone = 0;          // tried[0..undone) were undone
    std::string failure;             // why tried[undone] was not, for people; empty when all were
    bool stopped = false;            // a stop request ended it before tried[undone] was tried
};

// How an undo of several events is carried out.
struct UndoOptions {
    // The run the undo's file operations are recorded in; null: not recorded.
    runs::OperationRecorder* recorder = nullptr;
    std::stop_token stop; // looked at before each event
    // Told after each event undone: the number so far and the number chosen.
    std::function<void(std::size_t, std::size_t)> progress;
};

// Quiet mode (the installed program's --quiet): no buffer print after each event and no
// resolver error lines, which would fill the session log; warnings, errors and storm lines stay.
void set_journal_quiet(bool quiet);
bool journal_quiet();

// The console lines of the journal threads share the program's console lock.
using common::PRINT_LOCK;

// The most recent events ordered by the time of change (then arrival), numbered from 1.
class EventBuffer {
public:
    explicit EventBuffer(std::size_t max_buffer_size = 50) : max_buffer_size_(max_buffer_size) {}

    // Inserts an event in time order, drops the oldest beyond the limit, renumbers, and (when
    // `print`) writes the whole buffer to the console.
    void add_event(JournalEvent record, bool print = true);

    // A deep copy of the events in order.
    std::vector<JournalEvent> snapshot() const;

    // Undoes the events with these insertion counters, newest position first, stopping at the first failure.
    UndoReport undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug,
                           platform::RecycleBin& bin);
    UndoReport undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug);
    UndoReport undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug,
                           platform::RecycleBin& bin, const UndoOptions& options);
    // Copies of the events with these insertion counters, in the buffer's order.
    std::vector<JournalEvent> events_with_ids(const std::vector<std::uint64_t>& ids) const;

    // Removes the events with these insertion counters; false on an empty list or an error.
    bool delete_from_buffer(const std::vector<std::uint64_t>& ids_to_delete, bool debug);

    std::uint64_t event_counter() const;
    // Grows with every change of the content (an addition, also when the buffer is full and the
    // oldest falls out, or a removal), so a reader can tell that its copy is stale.
    std::uint64_t change_counter() const;
    std::size_t max_buffer_size() const { return max_buffer_size_; }

    // Hands a copy of each added event to `observer` (the lasting history); null for none.
    void set_observer(std::shared_ptr<EventObserver> observer);
    std::shared_ptr<EventObserver> observer() const;

private:
    struct Entry {
        double exact_time;
        std::uint64_t counter;
        std::shared_ptr<JournalEvent> record;
    };
    void renumber_locked();

    const std::size_t max_buffer_size_;
    mutable std::mutex lock;
    std::vector<Entry> internal_buffer;                 // guarded by lock
    std::vector<std::shared_ptr<JournalEvent>> buffer2; // guarded by lock; the same objects, in order
    std::uint64_t event_counter_ = 0;                   // guarded by lock
    std::uint64_t change_counter_ = 0;                  // guarded by lock
    mutable std::mutex observer_lock_;                  // apart from lock: the observer runs outside it
    std::shared_ptr<EventObserver> observer_;           // guarded by observer_lock_
};

// The process-wide buffer that the journal monitor fills and the Logs page reads.
EventBuffer& event_buffer();

// Sorts the events newest first (by time of change, then arrival) and undoes them in that order,
// stopping at the first failure. Returns the number undone: chosen[undone] is the one that failed,
// and `failure` (when given) tells why, for people.
std::size_t undo_in_order(std::vector<JournalEvent>& chosen, bool debug, platform::RecycleBin& bin,
                          std::string* failure = nullptr);
// The same, recorded, stoppable and telling its progress as `options` say; the report's `tried`
// holds the events in the order of undo.
UndoReport undo_events(std::vector<JournalEvent> chosen, bool debug, platform::RecycleBin& bin,
                       const UndoOptions& options);

// Undoes one event; true on success. The outcome goes to the console when `debug` is set; on a
// failure `why` (when given) tells the reason for people. With a recorder, the file operation is
// written to its run before it is done and confirmed after, with the file's identity.
bool undo_action_util(const JournalEvent& to_undo, bool debug, platform::RecycleBin& bin,
                      std::string* why = nullptr, runs::OperationRecorder* recorder = nullptr);

// "{base}_copy_{n}{ext}" with the first n from 1 under which nothing exists in `folder`.
std::string free_copy_name(const std::string& folder_utf8, const std::string& file_name);

} // namespace tessaly::journal
