#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "back_function/history/history_row.hpp"
#include "back_function/journal/event_buffer.hpp"

namespace tessaly::platform {
class RecycleBin;
}

namespace tessaly::history {

struct UndoOutcome {
    std::size_t undone = 0;
    std::size_t summaries = 0;        // rows that stand for no single change, left alone
    std::optional<HistoryRow> failed; // where the undo stopped on a failure
    bool stopped = false;             // a stop request ended it early
};

// Undoes the file rows with the journal's own undo and its checks: newest first, stopping at the
// first that fails; nothing is ever replaced. Summary rows are skipped. `options` record the
// undo's file operations, stop it between two rows and hear of its progress.
UndoOutcome undo_rows(const std::vector<HistoryRow>& rows, platform::RecycleBin& bin,
                      const journal::UndoOptions& options = {});

} // namespace tessaly::history
