/*
 * Runs an undo as one job on a PageWorker and records it as a run. The job sets up the recorder
 * and the options, calls the caller's `undo`, closes the record, and only then posts `done` with
 * any problem the store met.
 */
#include "main/JournalUndo.hpp"

#include <utility>

#include "back_function/common/utf8.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/PageWorker.hpp"

namespace tessaly {

// `view` is kept as a bare pointer until the job reads it, so it must live that long, as a string
// literal does.
void start_journal_undo(PageWorker& worker, std::shared_ptr<runs::RunStore> store, const char* view,
                        std::size_t rows, std::function<bool(const journal::UndoOptions&)> undo,
                        std::function<void(const QString& record_problem)> done) {
    worker.start(
        QStringLiteral("Undo"), QStringLiteral("Undoing the chosen changes..."),
        [store = std::move(store), view, rows, undo = std::move(undo), done = std::move(done)](PageWorker::Job& job) {
            runs::RunRecorder recorder(store.get(), "journal", config::Json{{"view", view}, {"rows", rows}});
            journal::UndoOptions options;
            // Points at a local of the job, so `undo` must not keep the options after it returns.
            options.recorder = &recorder;
            options.stop = job.stop_token();
            options.progress = [&job](std::size_t done_count, std::size_t total) {
                job.report_paced(done_count, total,
                                 [&] { return QStringLiteral("Undo: %1 of %2").arg(done_count).arg(total); });
            };
            const bool stopped = undo(options);
            recorder.finish(stopped ? runs::RunState::Stopped : runs::RunState::Finished);
            // Taken after finish(), so that a problem in closing the record is told too.
            const QString problem =
                store ? QString::fromStdString(common::display_text(store->take_problem().value_or(std::string())))
                      : QString();
            job.post([done, problem] { done(problem); });
        });
}

} // namespace tessaly
