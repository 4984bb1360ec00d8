#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <QString>

#include "back_function/journal/event_buffer.hpp"

namespace tessaly::runs {
class RunStore;
}

namespace tessaly {

class PageWorker;

// An undo of chosen journal rows, from the live log or the history, on `worker`: a recorded run of
// the tool "journal" (`view` and the number of `rows` tell where it came from), with progress and
// Cancel. `undo` does the work on the worker's thread with the options it is handed and says
// whether a stop ended it; `done` then hears on the GUI thread what recording the run could not do
// (empty when nothing went wrong). A result `undo` keeps for `done` goes in a shared_ptr both hold.
void start_journal_undo(PageWorker& worker, std::shared_ptr<runs::RunStore> store, const char* view,
                        std::size_t rows, std::function<bool(const journal::UndoOptions&)> undo,
                        std::function<void(const QString& record_problem)> done);

} // namespace tessaly
