#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "main/shell/WorkProgress.hpp"

class QWidget;

namespace tessaly {

// The background work of one page, one job at a time. A job runs on its own std::jthread; while it
// runs, a WorkProgress dialog (shown once the job has lasted the delay) takes its paced reports,
// and Cancel asks it to stop between two files. A new job stops and joins the previous one first,
// and the destructor stops and joins the last, so no job outlives what it reports to: declare the
// worker after the members its jobs touch, or call stop() first in the owner's destructor.
class PageWorker : public QObject {
public:
    // What a job is handed on its thread.
    class Job {
    public:
        std::stop_token stop_token() const { return stop_; }
        bool stop_requested() const { return stop_.stop_requested(); }
        // Whether a report is due: the first, then at most one every 30 ms; a `last` one always.
        bool report_due(bool last = false) { return pacer_.due() || last; }
        // Shows `done` of `total` with `text` in the job's dialog.
        void report(std::size_t done, std::size_t total, QString text);
        // Reports when one is due, building the text only then; `done == total` always is.
        template <class Text> void report_paced(std::size_t done, std::size_t total, Text&& text) {
            if (report_due(done == total)) report(done, total, text());
        }
        // Runs `work` later on the GUI thread, unless the worker's receiver is gone by then.
        void post(std::function<void()> work);

    private:
        friend class PageWorker;
        Job(PageWorker& owner, std::uint64_t generation, std::stop_token stop)
            : owner_(owner), generation_(generation), stop_(std::move(stop)) {}

        PageWorker& owner_;
        const std::uint64_t generation_;
        std::stop_token stop_;
        ReportPacer pacer_;
    };
    using Work = std::function<void(Job&)>;

    // The jobs' results go to `receiver` (the page or its helper); the dialog opens over `page`.
    PageWorker(QObject* receiver, QWidget* page);
    ~PageWorker() override;

    // Runs `work` with a dialog titled `title` that says `first_text` until the first report.
    void start(const QString& title, const QString& first_text, Work work);
    // Runs `work` without a dialog, for work whose page shows its own sign (a search, an export).
    void start_quietly(Work work);
    // Shows a report in the current job's dialog; on the GUI thread.
    void show_progress(std::size_t done, std::size_t total, const QString& text);
    // Closes the dialog: the job's result is in, or a question to the user comes first.
    void close_progress() { progress_.reset(); }
    // Asks the job to stop between two files, as Cancel does.
    void cancel() { thread_.request_stop(); }
    // Asks the job to stop and waits for its thread to end.
    void stop();

    // Tests lower the delay and watch the dialog through the probe.
    void set_progress_delay(int ms) { delay_ms_ = ms; }
    void set_progress_probe(WorkProgress::Probe probe) { probe_ = std::move(probe); }

private:
    void run(Work work);

    QObject* receiver_;
    QWidget* page_;
    int delay_ms_ = 500;
    WorkProgress::Probe probe_;
    std::unique_ptr<WorkProgress> progress_;
    std::uint64_t generation_ = 0; // reports of a job that has been replaced are dropped
    std::jthread thread_;
};

} // namespace tessaly
