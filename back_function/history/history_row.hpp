#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "back_function/journal/event_buffer.hpp"

namespace tessaly::history {

// The kinds of rows: the journal's four actions and two summaries.
inline constexpr const char* KIND_MUTED = "muted";     // a storm mute: `count` events in `src` dropped
inline constexpr const char* KIND_DROPPED = "dropped"; // `count` events the history could not record

// One row of the history: a file event as the journal put it into its buffer, or a summary.
// Paths are the exact bytes the journal carried, so undo acts on the very file.
struct HistoryRow {
    std::int64_t id = 0; // the event's time in microseconds, made unique; set by the store
    double time = 0;     // Unix seconds, fraction kept
    std::string kind;    // "created", "deleted", "renamed", "moved", "muted" or "dropped"
    std::string src;     // the file's path; for "muted" the muted folder; for "dropped" why
    std::optional<std::string> dest;
    std::uint64_t file_id = 0;
    std::int64_t count = 1; // the events a summary row stands for
    double seconds = 0;     // how long a mute lasted

    bool is_summary() const { return kind == KIND_MUTED || kind == KIND_DROPPED; }
    bool operator==(const HistoryRow&) const = default;
};

HistoryRow row_from_event(journal::JournalEvent event);

// The journal event a file row records, for the journal's own undo; its event_id is the row's id.
journal::JournalEvent event_from_row(const HistoryRow& row);

// Undecodable bytes of a name: U+FFFD for people, \udcXX on a console line.
enum class TextFor { People, Console };

// "412 events in /home/x/build muted for 10 s", "3 events not recorded: the disk was full";
// for file rows the source path.
std::string row_text(const HistoryRow& row, TextFor form = TextFor::People);

// The local time as "%Y-%m-%d %H:%M:%S": history rows span days, so the date is shown whole.
std::string local_time_text(double unix_seconds);

} // namespace tessaly::history
