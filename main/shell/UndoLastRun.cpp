/*
 * Takes back a tool's last run in two worker jobs with a question between them. start() finds the
 * run and plans its undo on the worker, then posts the plan back; confirm() shows it and, if the
 * user agrees, hands it to a second job that executes it and words the outcome. The busy flag goes
 * up in start() and stays up through planning, preview and execution, so each way out has to lower
 * it with set_busy(false). Only an executed plan ends in the undone signal, which also fills the
 * optional status line.
 */
#include "main/shell/UndoLastRun.hpp"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "back_function/runs/run_report.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/shell/RunPreview.hpp"

namespace tessaly {
namespace {

const QString TITLE = QStringLiteral("Undo last run");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Being a child of the page, this object is destroyed with it at the latest.
UndoLastRun::UndoLastRun(QWidget* page, std::string tool, std::shared_ptr<runs::RunStore> store,
                         std::function<void(bool)> on_busy)
    : QObject(page), page_(page), tool_(std::move(tool)), store_(std::move(store)),
      on_busy_(std::move(on_busy)) {}

UndoLastRun::~UndoLastRun() {
    // The jobs and what they post capture this, so the worker has to stop while the members still
    // exist.
    worker_.stop();
}

QPushButton* UndoLastRun::make_button() {
    button_ = new QPushButton(TITLE, page_);
    button_->setObjectName(QStringLiteral("undoLastRunButton"));
    button_->setToolTip(
        QStringLiteral("Takes this page's last run back, where the files are still as it left them"));
    connect(button_, &QPushButton::clicked, this, &UndoLastRun::start);
    return button_;
}

QLabel* UndoLastRun::make_status_line() {
    auto* line = new QLabel(page_);
    line->setObjectName(QStringLiteral("undoneStatus"));
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->hide();
    // The label is the connection's context object: once it is destroyed the connection goes too,
    // and the lambda cannot reach a dead label.
    connect(this, &UndoLastRun::undone, line, [line](const QString& outcome) {
        line->setText(outcome);
        line->show();
    });
    return line;
}

void UndoLastRun::set_busy(bool busy) {
    busy_ = busy;
    // There is no button until make_button() is called, and start() can be used without one.
    if (button_) button_->setEnabled(!busy);
    // Raising the flag leaves the progress alone, as the worker that shows it starts only
    // afterwards.
    if (!busy) worker_.close_progress();
    if (on_busy_) on_busy_(busy);
}

void UndoLastRun::tell(const QString& title, const QString& message, bool warning) {
    if (warning)
        dialogs::warning(page_, title, message);
    else
        dialogs::information(page_, title, message);
}

void UndoLastRun::start() {
    // Also covers the time the preview is open, when no job is running but the undo is not over.
    if (busy_) return;
    set_busy(true);
    // The job works on its own copies of the store pointer and the tool name. Widgets may be
    // touched on the GUI thread only, so its results go there through job.post.
    worker_.start(
        TITLE, QStringLiteral("Looking at the last run..."),
        [this, store = store_, tool = tool_](PageWorker::Job& job) {
            runs::UndoPlanOptions options;
            options.stop = job.stop_token();
            options.progress = [&](std::size_t done, std::size_t total) {
                job.report_paced(done, total, [&] {
                    return QStringLiteral("Checking the files: %1 of %2").arg(done).arg(total);
                });
            };
            try {
                // Finding no run is an ordinary answer and is told as information; exceptions end
                // in the warning below.
                const auto id = runs::run_to_undo_next(*store, tool);
                if (!id) {
                    job.post([this] {
                        set_busy(false);
                        tell(TITLE,
                             QStringLiteral("No %1 run is recorded that could be undone.").arg(text(tool_)),
                             false);
                    });
                    return;
                }
                QString heading;
                // The heading stays empty if the store has no record for the id. The last arg()
                // call fills %2 to %4 in one pass, so a percent sign in one of those texts is not
                // taken for a marker.
                if (const auto run = store->run(*id))
                    heading = QStringLiteral(
                                  "Run %1 (%2, %3: %4) is taken back, newest operation first; nothing is "
                                  "replaced.")
                                  .arg(*id)
                                  .arg(text(run->tool), text(runs::local_time_text(run->started_ms)),
                                       text(runs::counts_text(*run)));
                // Shared so that the posted lambda can move the plan out: its captures are const,
                // but what the pointer refers to is not.
                auto result = std::make_shared<runs::UndoPlanResult>(runs::plan_undo(*store, *id, options));
                job.post([this, result, heading] {
                    if (!result->plan) {
                        set_busy(false);
                        tell(TITLE, text(result->refusal), false);
                        return;
                    }
                    confirm(std::move(result->plan), heading);
                });
            } catch (const std::exception& e) {
                const QString why = text(store->describe_failure(e));
                job.post([this, why] {
                    set_busy(false);
                    tell(TITLE, QStringLiteral("The undo cannot be worked out: %1.").arg(why), true);
                });
            }
        });
}

void UndoLastRun::confirm(std::optional<runs::RunPlan> plan, const QString& heading) {
    // The planning progress must be gone before the preview opens. set_busy(false) would close it
    // too, but would also let another undo start.
    worker_.close_progress();
    if (!plan) {
        set_busy(false);
        return;
    }
    const bool anything = !plan->operations.empty();
    // Files that were only kept still deserve the preview, since it gives the reasons; only a plan
    // with neither operations nor kept files ends here.
    if (plan->operations.empty() && plan->kept.empty()) {
        set_busy(false);
        tell(TITLE, QStringLiteral("The last %1 run left nothing to take back.").arg(text(tool_)), false);
        return;
    }
    // Nothing that can go back leaves only Close, with the reasons listed.
    const bool go = show_plan(page_, TITLE, *plan, anything ? QStringLiteral("Undo") : QString(), heading);
    if (!go) {
        set_busy(false);
        return;
    }
    // The plan moves into the job, so plan in this function is not to be used after this point.
    worker_.start(
        TITLE, QStringLiteral("Taking the run back..."),
        [this, store = store_, plan = std::move(*plan)](PageWorker::Job& job) {
            runs::ExecutionOptions options;
            options.stop = job.stop_token();
            options.progress = [&](std::size_t done, std::size_t total) {
                job.report_paced(done, total,
                                 [&] { return QStringLiteral("Undo: %1 of %2").arg(done).arg(total); });
            };
            const auto execution = runs::execute_undo(*store, plan, options);
            const auto& r = execution.result;
            QString message =
                QStringLiteral("%1: %2 taken back, %3 left alone, %4 failed.")
                    .arg(r.stopped ? QStringLiteral("Undo stopped") : QStringLiteral("Undo finished"))
                    .arg(r.done)
                    .arg(r.skipped + plan.kept.size())
                    .arg(r.failed);
            QStringList details;
            // Outcome i belongs to operation i, and the loop ends with the shorter list.
            // Operations that are done, or that carry no detail, are not listed.
            for (std::size_t i = 0; i < r.outcomes.size() && i < plan.operations.size(); ++i)
                if (r.outcomes[i].status != runs::OperationOutcome::Status::Done &&
                    !r.outcomes[i].detail.empty())
                    details << text(plan.operations[i].source) + QStringLiteral(": ") +
                                   text(r.outcomes[i].detail);
            for (const auto& kept : plan.kept)
                details << text(kept.path) + QStringLiteral(": ") + text(kept.reason);
            // With 25 details the message shows the first 20 and then "... and 5 more".
            constexpr qsizetype SHOWN = 20;
            if (!details.isEmpty()) {
                message += QStringLiteral("\n\n") + details.mid(0, SHOWN).join(QLatin1Char('\n'));
                if (details.size() > SHOWN)
                    message += QStringLiteral("\n... and %1 more").arg(details.size() - SHOWN);
            }
            // What the page says of its run from now on.
            QString outcome =
                QStringLiteral("%1 by Undo last run: %2 taken back")
                    .arg(r.stopped ? QStringLiteral("Partly undone (stopped)") : QStringLiteral("Undone"))
                    .arg(r.done);
            // Files skipped during the undo and files the plan had already kept count together: 21
            // done, 2 skipped and 1 kept read "21 taken back, 3 left alone".
            if (const std::size_t left = r.skipped + plan.kept.size(); left > 0)
                outcome += QStringLiteral(", %1 left alone").arg(left);
            if (r.failed > 0) outcome += QStringLiteral(", %1 failed").arg(r.failed);
            QStringList lines;
            // With 3 operations and 2 kept files the first 5 lines are passed on and the rest
            // dropped, which relies on plan_lines putting those lines first.
            const auto all = runs::plan_lines(plan, &r);
            // The operations and the files left alone; the plan's totals gave way to the outcome.
            for (std::size_t i = 0; i < all.size() && i < plan.operations.size() + plan.kept.size(); ++i)
                lines << text(all[i]);
            // Skipped files alone do not make the message a warning; a failed operation or a
            // problem with the record does.
            const bool problem = !execution.record_problem.empty() || r.failed > 0;
            if (!execution.record_problem.empty()) {
                store->take_problem(); // told here, with the outcome
                message += QStringLiteral("\n\n") + text(execution.record_problem);
            }
            // The flag is lowered first, so the progress dialog is closed before the message
            // appears. The signal follows even when the undo was stopped or partly failed, as
            // files may have changed by then.
            job.post([this, message, problem, outcome, lines] {
                set_busy(false);
                tell(TITLE, message, problem);
                Q_EMIT undone(outcome, lines);
            });
        });
}

} // namespace tessaly
