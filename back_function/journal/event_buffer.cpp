/*
 * Keeps a bounded list of recent file events in order of time and reverses chosen ones on disk. An
 * event enters through add_event, which numbers and stores it under the lock and tells the
 * observer and the console after the lock is released. An undo copies the chosen events out by
 * insertion counter, sorts them newest first and hands them one by one to undo_action_util, which
 * picks the reverse file operation from the action text. The file work thus runs without the
 * buffer's lock, and an undone event stays in the list until delete_from_buffer takes it out.
 */
#include "back_function/journal/event_buffer.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/json_string.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/runs/operation_recorder.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_io.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::journal {
namespace fs = std::filesystem;

// The insertion counter event_id is not part of the line, and dest_path is left out when the event
// has none.
std::string describe(const JournalEvent& record) {
    // One JSON object on one line, spaced for reading. Name bytes that are not UTF-8 are written
    // as \udcXX, so the line names the exact file.
    std::string out = "{";
    const auto key = [&out](const char* name) {
        // A length above 1 means that something already follows the opening brace, so the first
        // key gets no comma before it.
        if (out.size() > 1) out += ", ";
        out += '"';
        out += name;
        out += "\": ";
    };
    // Text does not go through nlohmann's dump(), which by default throws on a string that is not
    // valid UTF-8; a file name may hold such bytes.
    const auto add_text = [&](const char* name, const std::string& value) {
        key(name);
        common::append_json_string(out, value);
    };
    const auto add = [&](const char* name, const nlohmann::json& value) {
        key(name);
        out += value.dump();
    };
    add_text("timestamp", record.timestamp);
    add_text("action_type", record.action_type);
    add_text("src_path", record.src_path);
    if (record.dest_path) add_text("dest_path", *record.dest_path);
    add("exact_time", record.exact_time);
    add("file_id", record.file_id);
    add("num", record.num);
    out += '}';
    return out;
}

EventBuffer& event_buffer() {
    static EventBuffer buffer;
    return buffer;
}

// The caller must hold `lock`. Both lists point to the same records, so a number written here
// shows in each. When the oldest of 51 events falls out, numbers 2 to 51 become 1 to 50, which is
// why `num` cannot name an event for long.
void EventBuffer::renumber_locked() {
    buffer2.clear();
    int num = 1;
    for (auto& entry : internal_buffer) {
        entry.record->num = num++;
        buffer2.push_back(entry.record);
    }
}

void EventBuffer::add_event(JournalEvent record, bool print) {
    print = print && !journal_quiet();
    std::vector<JournalEvent> copy;
    // Fetched before `lock` is taken, so observer_lock_ and `lock` are not held together here.
    const auto watcher = observer();
    std::optional<JournalEvent> observed;
    {
        std::lock_guard guard(lock);
        ++event_counter_;
        ++change_counter_;
        // The counter was raised first, so the first event gets 1 and an event_id of 0 means that
        // the buffer has not taken the event.
        record.event_id = event_counter_;
        // Copied before the record is moved into its entry and before renumbering: the observer
        // gets the event_id, but `num` as the caller left it.
        if (watcher) observed = record;
        // Braces evaluate from left to right, so exact_time is read before the record is moved
        // from.
        Entry entry{record.exact_time, event_counter_, std::make_shared<JournalEvent>(std::move(record))};
        // After every entry with an earlier or equal time, so equal times keep their arrival order.
        const auto at = std::upper_bound(internal_buffer.begin(), internal_buffer.end(), entry.exact_time,
                                         [](double t, const Entry& e) { return t < e.exact_time; });
        // Records can arrive out of time order, from several readers for example, so the place is
        // searched for. With times 5, 8, 8 in the list, a new 8 goes to the end and a 6 goes
        // between 5 and the first 8.
        internal_buffer.insert(at, std::move(entry));
        // Trimming after the insertion means that an event older than everything in a full buffer
        // is itself the one dropped. It has then still raised both counters and still reaches the
        // observer.
        if (internal_buffer.size() > max_buffer_size_) internal_buffer.erase(internal_buffer.begin());
        renumber_locked();
        if (print) {
            // Deep copies, because another thread may renumber the shared records while this one
            // prints without the lock.
            copy.reserve(buffer2.size());
            for (const auto& r : buffer2)
                copy.push_back(*r);
        }
    }
    if (watcher) watcher->event_added(std::move(*observed));
    if (!print) return;
    // Held over the whole listing, so that other threads which take this lock cannot write between
    // its lines.
    std::lock_guard print_guard(PRINT_LOCK);
    for (const auto& r : copy)
        common::print_line(describe(r));
    common::print_line("");
}

// Copies the records and not the pointers: renumber_locked writes to the shared objects, which a
// reader outside the lock must not see change.
std::vector<JournalEvent> EventBuffer::snapshot() const {
    std::lock_guard guard(lock);
    std::vector<JournalEvent> copy;
    copy.reserve(buffer2.size());
    for (const auto& r : buffer2)
        copy.push_back(*r);
    return copy;
}

void EventBuffer::set_observer(std::shared_ptr<EventObserver> observer) {
    std::lock_guard guard(observer_lock_);
    observer_ = std::move(observer);
}

// The returned pointer shares ownership, so an observer replaced in the meantime lives on until
// the caller has finished its call.
std::shared_ptr<EventObserver> EventBuffer::observer() const {
    std::lock_guard guard(observer_lock_);
    return observer_;
}

std::uint64_t EventBuffer::event_counter() const {
    std::lock_guard guard(lock);
    return event_counter_;
}

std::uint64_t EventBuffer::change_counter() const {
    std::lock_guard guard(lock);
    return change_counter_;
}

UndoReport EventBuffer::undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug) {
    return undo_action(ids_to_undo, debug, platform::system_recycle_bin());
}

// Counters that are unknown, or whose events have fallen out of the buffer, are skipped without an
// error, so the result can be shorter than `ids`. A counter given twice still yields one event.
std::vector<JournalEvent> EventBuffer::events_with_ids(const std::vector<std::uint64_t>& ids) const {
    std::vector<JournalEvent> chosen;
    std::lock_guard guard(lock);
    for (const auto& entry : internal_buffer)
        if (std::find(ids.begin(), ids.end(), entry.counter) != ids.end()) chosen.push_back(*entry.record);
    return chosen;
}

UndoReport EventBuffer::undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug,
                                    platform::RecycleBin& bin) {
    return undo_action(ids_to_undo, debug, bin, UndoOptions{});
}

UndoReport EventBuffer::undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug,
                                    platform::RecycleBin& bin, const UndoOptions& options) {
    if (ids_to_undo.empty()) return {};
    return undo_events(events_with_ids(ids_to_undo), debug, bin, options);
}

// Works on its own copies, so the buffer may change during the undo. Events with times 10, 10 and
// 12 and counters 1, 2 and 3 are undone as 3, 2, 1. The order matters for chains: after a to b and
// then b to c, the file must go from c back to b before b can go back to a.
UndoReport undo_events(std::vector<JournalEvent> chosen, bool debug, platform::RecycleBin& bin,
                       const UndoOptions& options) {
    // The newest change first, so a chain of changes unwinds in reverse. This is the buffer's own
    // order (time of change, then insertion counter), so it is the order of `num` too.
    std::sort(chosen.begin(), chosen.end(), [](const JournalEvent& a, const JournalEvent& b) {
        return a.exact_time != b.exact_time ? a.exact_time > b.exact_time : a.event_id > b.event_id;
    });
    UndoReport report;
    report.tried = std::move(chosen);
    for (const auto& record : report.tried) {
        // Checked between events, so a stop does not cut a file operation short; what was undone
        // so far stays undone.
        if (options.stop.stop_requested()) {
            report.stopped = true;
            break;
        }
        // The older events are left alone after a failure, since they may need the state that this
        // undo would have restored. `undone` is not raised, so it is the index of the event that
        // failed.
        if (!undo_action_util(record, debug, bin, &report.failure, options.recorder)) break;
        ++report.undone;
        if (options.progress) options.progress(report.undone, report.tried.size());
    }
    return report;
}

std::size_t undo_in_order(std::vector<JournalEvent>& chosen, bool debug, platform::RecycleBin& bin,
                          std::string* failure) {
    UndoReport report = undo_events(std::move(chosen), debug, bin, UndoOptions{});
    // Handed back in the order of undo, because the returned count is an index into that order and
    // not into the caller's.
    chosen = std::move(report.tried);
    // No stop token is given here, so a count below the size means a failure; on full success the
    // caller's text is left untouched.
    if (failure && report.undone < chosen.size()) *failure = std::move(report.failure);
    return report.undone;
}

bool EventBuffer::delete_from_buffer(const std::vector<std::uint64_t>& ids_to_delete, bool debug) {
    if (ids_to_delete.empty()) return false;
    try {
        std::vector<JournalEvent> removed;
        {
            std::lock_guard guard(lock);
            // The survivors are gathered in a second list in their old order, so the buffer stays
            // sorted by time without sorting again.
            std::vector<Entry> kept;
            kept.reserve(internal_buffer.size());
            for (auto& entry : internal_buffer) {
                if (std::find(ids_to_delete.begin(), ids_to_delete.end(), entry.counter) !=
                    ids_to_delete.end())
                    removed.push_back(*entry.record);
                else
                    kept.push_back(std::move(entry));
            }
            // One step for the whole removal, however many events went, and none when no counter
            // matched, so readers do not refresh for nothing.
            if (!removed.empty()) ++change_counter_;
            internal_buffer = std::move(kept);
            // Closes the gaps in `num`; the insertion counters of the survivors stay as they were.
            renumber_locked();
        }
        if (debug)
            for (const auto& r : removed)
                common::print_line("[DELETE FROM BUFFER] Успішно видалено лог: " + describe(r));
        // Also true when no counter matched: the events are not in the buffer, which is what was
        // asked for.
        return true;
    } catch (const std::exception& e) {
        if (debug)
            common::print_line(std::string("[DELETE FROM BUFFER] Виникла помилка при видаленні логу: ") +
                               e.what());
        return false;
    }
}

namespace {

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as existing and its name as taken.
bool exists(const std::string& utf8) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(common::to_path(utf8), ec));
}

void say(bool debug, const std::string& line) {
    if (debug) common::print_line(line);
}

// One file operation of the undo in the record of its run: written before it is done, confirmed
// after, with the file's identity before and, when the result is another file (a copy across
// volumes), after. Without a recorder it records nothing. Left neither done nor failed (an
// exception in between), it stays pending, and the file then tells whether it was done.
class RecordedStep {
public:
    RecordedStep(runs::OperationRecorder* recorder, runs::OperationKind kind, const std::string& source,
                 const std::string& target)
        : recorder_(recorder), target_(target) {
        if (!recorder_) return;
        // Read before the operation, while the file is still at `source`; afterwards that path no
        // longer leads to it.
        identity_ = platform::read_file_identity(common::to_path(source));
        seq_ = recorder_->before(kind, source, target, identity_);
    }

    void failed(const std::error_code& ec) {
        if (recorder_) recorder_->failed(seq_, ec.message());
    }

    // `at`: where the file is now (for the recycle bin, the place it told; empty when it did not).
    void done(const std::string& at) {
        if (!recorder_) return;
        // An empty `at` leaves no path to look at, so no identity is read.
        auto after = at.empty() ? std::nullopt : platform::read_file_identity(common::to_path(at));
        // An unchanged identity, as after a rename within one volume, is not recorded a second
        // time.
        if (after && identity_ && *after == *identity_) after.reset();
        std::optional<std::string> moved_on;
        // The place is recorded when it differs from the planned target. For the recycle bin the
        // target is empty, so the path the bin told is kept; if it told none, both are empty and
        // nothing is added.
        if (at != target_) moved_on = at;
        recorder_->done(seq_, std::move(moved_on), std::move(after));
    }

private:
    runs::OperationRecorder* recorder_;
    std::string target_;
    std::optional<platform::FileIdentity> identity_;
    std::size_t seq_ = 0;
};

} // namespace

// If the name splits into "report" and ".txt", the candidates are report_copy_1.txt,
// report_copy_2.txt and so on, and the first free one is returned. It is a bare name without the
// folder, so the caller must join the two again.
std::string free_copy_name(const std::string& folder_utf8, const std::string& file_name) {
    const auto [base, ext] = common::split_name(file_name);
    const fs::path folder = common::to_path(folder_utf8);
    for (unsigned long n = 1;; ++n) {
        std::string candidate = base + "_copy_" + std::to_string(n) + ext;
        std::error_code ec;
        // As in exists(), a dangling link occupies its name.
        if (!fs::exists(fs::symlink_status(folder / common::to_path(candidate), ec))) return candidate;
    }
}

// The reverse of "created" is a move into the recycle bin, that of "renamed" and "moved" is the
// way from dest_path back to src_path, and that of "deleted" is the way out of the bin. Each
// branch does its checks before it opens a RecordedStep, so an undo turned down by them leaves no
// record in the run. Standard exceptions become a failure with a reason, so a batch ends with a
// report.
bool undo_action_util(const JournalEvent& to_undo, bool debug, platform::RecycleBin& bin, std::string* why,
                      runs::OperationRecorder* recorder) {
    using runs::OperationKind;
    // Console lines name the exact bytes (\udcXX); the reason for the window shows them as U+FFFD.
    const std::string src = common::escaped_text(to_undo.src_path);
    const std::string& action = to_undo.action_type;
    // Gives false, so a branch can report and leave in one return statement. The console line
    // depends on `debug`; the reason is stored whenever the caller asked for one.
    const auto fail = [&](std::string console_line, std::string reason) {
        say(debug, console_line);
        if (why) *why = std::move(reason);
        return false;
    };
    const auto shown = [](const std::string& path) { return common::display_text(path); };
    try {
        // Both paths are checked before any file is touched, whatever the action; a missing
        // dest_path is a null pointer here and is skipped.
        for (const std::string* path : {&to_undo.src_path, to_undo.dest_path ? &*to_undo.dest_path : nullptr})
            if (path)
                if (const auto refusal = platform::acting_path_refusal(common::to_path(*path)))
                    return fail("ЗАГАЛЬНА ПОМИЛКА UNDO: " + *refusal + " (" + src + ")", *refusal);
        if (action == "created") {
            // The target is empty because the place in the bin is known only once the bin has
            // answered through in_bin.
            RecordedStep step(recorder, OperationKind::Trash, to_undo.src_path, "");
            fs::path in_bin;
            if (auto ec = bin.move_to_recycle_bin(common::to_path(to_undo.src_path), in_bin)) {
                step.failed(ec);
                return fail("ЗАГАЛЬНА ПОМИЛКА UNDO: " + ec.message() + " (" + src + ")",
                            "could not be moved to " + std::string(platform::recycle_bin_words().in_text) +
                                ": " + ec.message());
            }
            step.done(in_bin.empty() ? std::string() : common::to_utf8(in_bin));
            say(debug, "UNDO created: Файл " + src + " переміщено до $Recycle.Bin");
            return true;
        }
        if (action == "renamed" || action == "moved") {
            if (!to_undo.dest_path)
                return fail("ЗАГАЛЬНА ПОМИЛКА UNDO: " + action + " event has no dest_path (" + src + ")",
                            "the event has no destination");
            const std::string dest = common::escaped_text(*to_undo.dest_path);
            const bool renamed = action == "renamed";
            // A file that now has the old name is not overwritten, and no other name is tried: the
            // undo fails and both files stay where they are.
            if (exists(to_undo.src_path))
                return fail(std::string(renamed ? "ПОМИЛКА UNDO renamed: Неможливо перейменувати "
                                                : "ПОМИЛКА UNDO moved: Неможливо перемістити ") +
                                dest + " -> " + src + ", оскільки " + src + " вже існує.",
                            shown(to_undo.src_path) + " already exists");
            // The roles are swapped: dest_path is where the change left the file, src_path where
            // it was before.
            const auto from = common::to_path(*to_undo.dest_path), to = common::to_path(to_undo.src_path);
            RecordedStep step(recorder, renamed ? OperationKind::Rename : OperationKind::Move,
                              *to_undo.dest_path, to_undo.src_path);
            const auto ec = renamed ? platform::rename_no_replace(from, to) : common::move_file(from, to);
            if (ec) {
                step.failed(ec);
                return fail("ЗАГАЛЬНА ПОМИЛКА UNDO: " + ec.message() + " (" + dest + " -> " + src + ")",
                            "could not be put back from " + shown(*to_undo.dest_path) + ": " + ec.message());
            }
            step.done(to_undo.src_path);
            say(debug, renamed ? "UNDO renamed: " + dest + " перейменовано назад на " + src
                               : "UNDO moved: " + dest + " переміщено назад до " + src);
            return true;
        }
        if (action == "deleted") {
            // For a deletion, dest_path is the item's place in the bin. Without one there is
            // nothing to bring back, and an empty path counts as none.
            if (!to_undo.dest_path || to_undo.dest_path->empty())
                return fail("UNDO deleted: Файл " + src + " було видалено остаточно. Відновлення неможливе.",
                            "it was deleted for good, not into " +
                                std::string(platform::recycle_bin_words().in_text));
            const std::string dest = common::escaped_text(*to_undo.dest_path);
            const fs::path src_path = common::to_path(to_undo.src_path);
            std::string new_filename;
            fs::path target = src_path;
            // Unlike a rename, a restore does not fail when the old name is taken: the file comes
            // back beside the newer one under a free copy name.
            if (exists(to_undo.src_path)) {
                new_filename = free_copy_name(common::to_utf8(src_path.parent_path()),
                                              common::to_utf8(src_path.filename()));
                target = src_path.parent_path() / common::to_path(new_filename);
            }
            const fs::path in_bin = common::to_path(*to_undo.dest_path);
            // The record gets the path really used, which may be the copy name and not src_path.
            const std::string target_text = common::to_utf8(target);
            RecordedStep step(recorder, OperationKind::Restore, *to_undo.dest_path, target_text);
            const auto ec = common::move_file(in_bin, target);
            if (ec) {
                step.failed(ec);
                return fail("ПОМИЛКА UNDO deleted: Не вдалося перемістити " + dest + " -> " + src +
                                ". Помилка: " + ec.message(),
                            "could not be restored from " + shown(*to_undo.dest_path) + ": " + ec.message());
            }
            // Confirmed before the bin's note is dealt with: the file is back by now, so a failure
            // with the note gives a console line and the undo still succeeds.
            step.done(target_text);
            // The bin's note of the item goes too, or the bin would still list it.
            if (const auto ec = bin.forget_restored(in_bin))
                say(debug, "UNDO deleted: " + dest + ": " + ec.message());
            say(debug, new_filename.empty()
                           ? "UNDO deleted: Файл " + src + " відновлено з $Recycle.Bin"
                           : "UNDO deleted: Файл " + src + " відновлено з $Recycle.Bin під назвою " +
                                 common::escaped_text(new_filename));
            return true;
        }
        // Reached by any text other than the four actions, before anything on disk has changed.
        return fail("Невідомий action_type: " + action, "unknown action \"" + action + "\"");
    } catch (const std::exception& e) {
        return fail(std::string("ЗАГАЛЬНА ПОМИЛКА UNDO: ") + e.what() + " (" + src + ")", e.what());
    }
}

} // namespace tessaly::journal
