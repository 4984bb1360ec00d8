#include "back_function/history/history_undo.hpp"

#include "back_function/journal/event_buffer.hpp"

namespace tessaly::history {

UndoOutcome undo_rows(const std::vector<HistoryRow>& rows, platform::RecycleBin& bin) {
    UndoOutcome outcome;
    std::vector<journal::JournalEvent> events;
    for (const auto& row : rows) {
        if (row.is_summary())
            ++outcome.summaries;
        else
            events.push_back(event_from_row(row));
    }
    outcome.undone = journal::undo_in_order(events, true, bin);
    if (outcome.undone < events.size()) {
        const auto id = static_cast<std::int64_t>(events[outcome.undone].event_id);
        for (const auto& row : rows)
            if (row.id == id) outcome.failed = row;
    }
    return outcome;
}

} // namespace tessaly::history
