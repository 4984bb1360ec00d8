/*
 * Converts between journal events and history rows, and turns rows and their times into text for
 * people or the console.
 */
#include "back_function/history/history_row.hpp"

#include <cmath>

#include "back_function/common/date_format.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/journal/classifier.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::history {

// The id stays 0 until the store assigns one; count and seconds keep the defaults of a single
// event.
HistoryRow row_from_event(journal::JournalEvent event) {
    HistoryRow row;
    row.time = event.exact_time;
    row.kind = std::move(event.action_type);
    row.src = std::move(event.src_path);
    row.dest = std::move(event.dest_path);
    row.file_id = event.file_id;
    return row;
}

// The timestamp text is rebuilt from the row's time, since rows store only the number.
journal::JournalEvent event_from_row(const HistoryRow& row) {
    journal::JournalEvent event;
    event.timestamp = journal::format_local_time(row.time);
    event.action_type = row.kind;
    event.src_path = row.src;
    event.dest_path = row.dest;
    event.exact_time = row.time;
    event.file_id = row.file_id;
    event.event_id = static_cast<std::uint64_t>(row.id);
    return event;
}

std::string row_text(const HistoryRow& row, TextFor form) {
    const auto text = [form](const std::string& bytes) {
        return form == TextFor::People ? common::display_text(bytes) : common::escaped_text(bytes);
    };
    const std::string count = std::to_string(row.count) + (row.count == 1 ? " event" : " events");
    if (row.kind == KIND_MUTED) {
        const long long seconds = std::llround(row.seconds);
        return count + " in " + text(row.src) + " muted for " + std::to_string(seconds) + " s";
    }
    // Here src holds a reason, not a path, so it is shown the same way in both forms.
    if (row.kind == KIND_DROPPED) return count + " not recorded: " + common::display_text(row.src);
    return text(row.src);
}

std::string local_time_text(double unix_seconds) {
    // Written as a negation because comparisons with NaN are false; it also keeps the cast below
    // within 64 bits.
    if (!(std::fabs(unix_seconds) < 1e15)) return {}; // beyond any calendar, or not a number
    // Floor keeps times before 1970 in the right second: -0.5 becomes -1, where a plain cast would
    // give 0.
    const auto local = platform::local_calendar(static_cast<std::int64_t>(std::floor(unix_seconds)));
    if (!local) return {};
    return common::format_date_time("%Y-%m-%d %H:%M:%S", *local, common::DirectiveRules::Strict).text;
}

} // namespace tessaly::history
