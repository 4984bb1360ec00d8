/*
 * Turns history rows back into journal events, hands them to the journal's undo in one call, and
 * translates its report into counts and, after a failure, the row concerned.
 */
#include "back_function/history/history_undo.hpp"

namespace tessaly::history {

UndoOutcome undo_rows(const std::vector<HistoryRow>& rows, platform::RecycleBin& bin,
                      const journal::UndoOptions& options) {
    UndoOutcome outcome;
    std::vector<journal::JournalEvent> events;
    for (const auto& row : rows) {
        if (row.is_summary())
            ++outcome.summaries;
        else
            events.push_back(event_from_row(row));
    }
    const auto report = journal::undo_events(std::move(events), true, bin, options);
    outcome.undone = report.undone;
    outcome.stopped = report.stopped;
    // With 2 undone of 3 tried, tried[2] is the event that failed.
    if (!report.stopped && report.undone < report.tried.size()) {
        const auto id = static_cast<std::int64_t>(report.tried[report.undone].event_id);
        for (const auto& row : rows)
            if (row.id == id) outcome.failed = row;
    }
    return outcome;
}

} // namespace tessaly::history
