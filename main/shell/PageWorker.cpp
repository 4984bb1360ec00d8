/*
 * Runs one job at a time on a thread of its own and brings its reports back to the GUI thread.
 * Starting a job first stops and joins the one before, then sets up or drops the dialog, and only
 * then raises the generation and starts the thread.
 */
#include "main/shell/PageWorker.hpp"

#include <utility>

#include <QWidget>

#include "main/shell/post_to_gui.hpp"

namespace tessaly {

void PageWorker::Job::report(std::size_t done, std::size_t total, QString text) {
    PageWorker* owner = &owner_;
    // The generations are compared when the queued call runs: a report queued by job 1 is dropped
    // once job 2 has started.
    post_to_gui(owner, [owner, generation = generation_, done, total, text = std::move(text)] {
        if (generation == owner->generation_) owner->show_progress(done, total, text);
    });
}

void PageWorker::Job::post(std::function<void()> work) {
    post_to_gui(owner_.receiver_, std::move(work));
}

PageWorker::PageWorker(QObject* receiver, QWidget* page) : receiver_(receiver), page_(page) {}

PageWorker::~PageWorker() {
    stop();
}

void PageWorker::start(const QString& title, const QString& first_text, Work work) {
    stop();
    progress_ = std::make_unique<WorkProgress>(
        page_, title, first_text, delay_ms_, [this] { cancel(); }, probe_);
    run(std::move(work));
}

void PageWorker::start_quietly(Work work) {
    stop();
    progress_.reset();
    run(std::move(work));
}

void PageWorker::run(Work work) {
    const std::uint64_t generation = ++generation_;
    thread_ = std::jthread([this, generation, work = std::move(work)](std::stop_token stop) {
        Job job(*this, generation, std::move(stop));
        work(job);
    });
}

// A job started quietly has no dialog, so its reports end here.
void PageWorker::show_progress(std::size_t done, std::size_t total, const QString& text) {
    if (progress_) progress_->report(done, total, text);
}

// The join blocks until the work returns, so a long job has to check its stop token.
void PageWorker::stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

} // namespace tessaly
