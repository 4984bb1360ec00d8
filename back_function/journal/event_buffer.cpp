#include "back_function/journal/event_buffer.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "platform/file_io.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly::journal {
namespace fs = std::filesystem;

std::string describe(const JournalEvent& record) {
    // One JSON object on one line, spaced for reading.
    std::string out = "{";
    const auto add = [&out](const char* key, const nlohmann::json& value) {
        if (out.size() > 1) out += ", ";
        out += '"';
        out += key;
        out += "\": ";
        out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    add("timestamp", record.timestamp);
    add("action_type", record.action_type);
    add("src_path", record.src_path);
    if (record.dest_path) add("dest_path", *record.dest_path);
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

void EventBuffer::renumber_locked() {
    buffer2.clear();
    int num = 1;
    for (auto& entry : internal_buffer) {
        entry.record->num = num++;
        buffer2.push_back(entry.record);
    }
}

void EventBuffer::add_event(JournalEvent record, bool print) {
    std::vector<JournalEvent> copy;
    const auto watcher = observer();
    std::optional<JournalEvent> observed;
    {
        std::lock_guard guard(lock);
        ++event_counter_;
        record.event_id = event_counter_;
        if (watcher) observed = record;
        Entry entry{record.exact_time, event_counter_, std::make_shared<JournalEvent>(std::move(record))};
        // After every entry with an earlier or equal time, so equal times keep their arrival order.
        const auto at = std::upper_bound(internal_buffer.begin(), internal_buffer.end(), entry.exact_time,
                                         [](double t, const Entry& e) { return t < e.exact_time; });
        internal_buffer.insert(at, std::move(entry));
        if (internal_buffer.size() > max_buffer_size_) internal_buffer.erase(internal_buffer.begin());
        renumber_locked();
        if (print) {
            copy.reserve(buffer2.size());
            for (const auto& r : buffer2)
                copy.push_back(*r);
        }
    }
    if (watcher) watcher->event_added(std::move(*observed));
    if (!print) return;
    std::lock_guard print_guard(PRINT_LOCK);
    for (const auto& r : copy)
        common::print_line(describe(r));
    common::print_line("");
}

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

std::shared_ptr<EventObserver> EventBuffer::observer() const {
    std::lock_guard guard(observer_lock_);
    return observer_;
}

std::uint64_t EventBuffer::event_counter() const {
    std::lock_guard guard(lock);
    return event_counter_;
}

void EventBuffer::undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug) {
    undo_action(ids_to_undo, debug, platform::system_recycle_bin());
}

void EventBuffer::undo_action(const std::vector<std::uint64_t>& ids_to_undo, bool debug,
                              platform::RecycleBin& bin) {
    if (ids_to_undo.empty()) return;
    std::vector<JournalEvent> chosen;
    {
        std::lock_guard guard(lock);
        for (const auto& entry : internal_buffer)
            if (std::find(ids_to_undo.begin(), ids_to_undo.end(), entry.counter) != ids_to_undo.end())
                chosen.push_back(*entry.record);
    }
    undo_in_order(chosen, debug, bin);
}

std::size_t undo_in_order(std::vector<JournalEvent>& chosen, bool debug, platform::RecycleBin& bin) {
    // The newest change first, so a chain of changes unwinds in reverse. This is the buffer's own
    // order (time of change, then insertion counter), so it is the order of `num` too.
    std::sort(chosen.begin(), chosen.end(), [](const JournalEvent& a, const JournalEvent& b) {
        return a.exact_time != b.exact_time ? a.exact_time > b.exact_time : a.event_id > b.event_id;
    });
    std::size_t undone = 0;
    for (const auto& record : chosen) {
        if (!undo_action_util(record, debug, bin)) break;
        ++undone;
    }
    return undone;
}

bool EventBuffer::delete_from_buffer(const std::vector<std::uint64_t>& ids_to_delete, bool debug) {
    if (ids_to_delete.empty()) return false;
    try {
        std::vector<JournalEvent> removed;
        {
            std::lock_guard guard(lock);
            std::vector<Entry> kept;
            kept.reserve(internal_buffer.size());
            for (auto& entry : internal_buffer) {
                if (std::find(ids_to_delete.begin(), ids_to_delete.end(), entry.counter) !=
                    ids_to_delete.end())
                    removed.push_back(*entry.record);
                else
                    kept.push_back(std::move(entry));
            }
            internal_buffer = std::move(kept);
            renumber_locked();
        }
        if (debug)
            for (const auto& r : removed)
                common::print_line("[DELETE FROM BUFFER] Успішно видалено лог: " + describe(r));
        return true;
    } catch (const std::exception& e) {
        if (debug)
            common::print_line(std::string("[DELETE FROM BUFFER] Виникла помилка при видаленні логу: ") +
                               e.what());
        return false;
    }
}

namespace {

bool exists(const std::string& utf8) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(common::to_path(utf8), ec));
}

void say(bool debug, const std::string& line) {
    if (debug) common::print_line(line);
}

} // namespace

std::string free_copy_name(const std::string& folder_utf8, const std::string& file_name) {
    const auto [base, ext] = common::split_name(file_name);
    const fs::path folder = common::to_path(folder_utf8);
    for (unsigned long n = 1;; ++n) {
        std::string candidate = base + "_copy_" + std::to_string(n) + ext;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(folder / common::to_path(candidate), ec))) return candidate;
    }
}

bool undo_action_util(const JournalEvent& to_undo, bool debug, platform::RecycleBin& bin) {
    const std::string& src = to_undo.src_path;
    const std::string& action = to_undo.action_type;
    try {
        if (action == "created") {
            if (auto ec = bin.move_to_recycle_bin(common::to_path(src))) {
                say(debug, "ЗАГАЛЬНА ПОМИЛКА UNDO: " + ec.message());
                return false;
            }
            say(debug, "UNDO created: Файл " + src + " переміщено до $Recycle.Bin");
            return true;
        }
        if (action == "renamed" || action == "moved") {
            if (!to_undo.dest_path) {
                say(debug, "ЗАГАЛЬНА ПОМИЛКА UNDO: " + action + " event has no dest_path");
                return false;
            }
            const std::string& dest = *to_undo.dest_path;
            const bool renamed = action == "renamed";
            if (exists(src)) {
                say(debug, std::string(renamed ? "ПОМИЛКА UNDO renamed: Неможливо перейменувати "
                                               : "ПОМИЛКА UNDO moved: Неможливо перемістити ") +
                               dest + " -> " + src + ", оскільки " + src + " вже існує.");
                return false;
            }
            const auto ec = renamed ? platform::rename_no_replace(common::to_path(dest), common::to_path(src))
                                    : common::move_file(common::to_path(dest), common::to_path(src));
            if (ec) {
                say(debug, "ЗАГАЛЬНА ПОМИЛКА UNDO: " + ec.message());
                return false;
            }
            say(debug, renamed ? "UNDO renamed: " + dest + " перейменовано назад на " + src
                               : "UNDO moved: " + dest + " переміщено назад до " + src);
            return true;
        }
        if (action == "deleted") {
            if (!to_undo.dest_path || to_undo.dest_path->empty()) {
                say(debug, "UNDO deleted: Файл " + src + " було видалено остаточно. Відновлення неможливе.");
                return false;
            }
            const std::string& dest = *to_undo.dest_path;
            const fs::path src_path = common::to_path(src);
            std::string new_filename;
            fs::path target = src_path;
            if (exists(src)) {
                new_filename = free_copy_name(common::to_utf8(src_path.parent_path()),
                                              common::to_utf8(src_path.filename()));
                target = src_path.parent_path() / common::to_path(new_filename);
            }
            if (const auto ec = common::move_file(common::to_path(dest), target)) {
                say(debug, "ПОМИЛКА UNDO deleted: Не вдалося перемістити " + dest + " -> " + src +
                               ". Помилка: " + ec.message());
                return false;
            }
            say(debug, new_filename.empty() ? "UNDO deleted: Файл " + src + " відновлено з $Recycle.Bin"
                                            : "UNDO deleted: Файл " + src +
                                                  " відновлено з $Recycle.Bin під назвою " + new_filename);
            return true;
        }
        say(debug, "Невідомий action_type: " + action);
        return false;
    } catch (const std::exception& e) {
        say(debug, std::string("ЗАГАЛЬНА ПОМИЛКА UNDO: ") + e.what());
        return false;
    }
}

} // namespace tessaly::journal
