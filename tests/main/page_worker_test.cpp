/*
 * Runs PageWorker with real jobs on their own threads and checks what reaches the page's progress
 * dialog and when a job has truly ended. The controllable job, Held, reports, spins until it is
 * asked to stop, then reports again and posts a closing function. The tests follow it through its
 * flags, waiting with test::wait_until, because reports and posted functions arrive some time
 * after the job makes them. Tests that read the dialog first set the progress delay to zero and
 * then look its parts up by object name.
 */
#include "main/shell/PageWorker.hpp"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// A job that reports once, waits until it is told to stop, reports once more, and says it ended.
struct Held {
    // Atomic because the job's thread writes them while the test reads them. `reported` is set
    // after the first report has returned, and `stopped` before `ended` can be, since `ended` is
    // set only by the posted function.
    std::atomic<bool> reported{false}, stopped{false}, ended{false};
    // The job and the function it posts both capture `this`, so the Held must outlive them: a test
    // either waits for `ended` or declares the Held before the worker.
    PageWorker::Work job(QString text) {
        return [this, text](PageWorker::Job& job) {
            job.report(1, 4, text);
            reported = true;
            while (!job.stop_requested())
                std::this_thread::sleep_for(1ms);
            stopped = true;
            job.report(2, 4, text + QStringLiteral(", late"));
            job.post([this] { ended = true; });
        };
    }
};

QDialog* dialog_of(QWidget& page) {
    return page.findChild<QDialog*>(QStringLiteral("progressDialog"));
}

TEST(PageWorker, ShowsTheReportsAndCancelStopsTheJob) {
    QWidget page;
    PageWorker worker(&page, &page);
    // With no delay the dialog exists as soon as start returns, which the lookup right after it
    // relies on.
    worker.set_progress_delay(0);
    Held held;
    worker.start(QStringLiteral("Work"), QStringLiteral("Starting..."),
                 held.job(QStringLiteral("one of four")));
    QDialog* dialog = dialog_of(page);
    ASSERT_NE(dialog, nullptr);
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("progressLabel"));
    // The outcome of this wait is left to the next check, which then prints the text the label
    // holds instead.
    test::wait_until([&] { return label->text() == QStringLiteral("one of four"); });
    EXPECT_EQ(label->text(), QStringLiteral("one of four"));
    EXPECT_EQ(dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"))->value(), 1);
    // The job spins until a stop is requested, so this shows that the click below, and nothing
    // earlier, ends it.
    EXPECT_FALSE(held.stopped);

    dialog->findChild<QPushButton*>(QStringLiteral("progressCancelButton"))->click();
    // The job's result comes back on the GUI thread.
    EXPECT_TRUE(test::wait_until([&] { return held.ended.load(); }));
    EXPECT_TRUE(held.stopped);
}

TEST(PageWorker, GoingStopsAndJoinsTheRunningJob) {
    QWidget page;
    Held held;
    {
        // The inner scope ends the worker while the Held lives on, so the flags can still be read
        // afterwards.
        PageWorker worker(&page, &page);
        worker.start_quietly(held.job(QString()));
        // The job must be running before the worker goes; otherwise the test would say nothing
        // about stopping a running one.
        ASSERT_TRUE(test::wait_until([&] { return held.reported.load(); }));
    }
    // Read without waiting: it is sure to hold only if the worker's destructor waited for the job
    // to leave its loop.
    EXPECT_TRUE(held.stopped) << "the thread has ended with the worker";
    EXPECT_EQ(dialog_of(page), nullptr) << "a quiet job shows no dialog";
}

TEST(PageWorker, ANewJobStopsTheLastAndItsLateReportsAreDropped) {
    QWidget page;
    PageWorker worker(&page, &page);
    worker.set_progress_delay(0);
    Held first;
    worker.start(QStringLiteral("Work"), QStringLiteral("Starting..."), first.job(QStringLiteral("old")));
    ASSERT_TRUE(test::wait_until([&] { return first.reported.load(); }));
    // The first job reports once more as it stops, while the second job starts.
    std::atomic<bool> second_ran{false};
    worker.start(QStringLiteral("Work"), QStringLiteral("Second..."),
                 [&](PageWorker::Job&) { second_ran = true; });
    EXPECT_TRUE(first.stopped) << "the first job was stopped and joined before the second began";
    // The first job's late report comes before its post, so once `ended` is set that report has
    // had its chance to overwrite the label. The second job reports nothing, so its starting text
    // must still be there.
    ASSERT_TRUE(test::wait_until([&] { return second_ran.load() && first.ended.load(); }));
    QDialog* dialog = dialog_of(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("progressLabel"))->text(),
              QStringLiteral("Second..."));
}

TEST(PageWorker, PacedReportsKeepTheLast) {
    QWidget page;
    PageWorker worker(&page, &page);
    worker.set_progress_delay(0);
    std::atomic<int> texts_built{0};
    std::atomic<bool> done{false};
    worker.start(QStringLiteral("Work"), QString(), [&](PageWorker::Job& job) {
        constexpr std::size_t total = 100000;
        for (std::size_t i = 1; i <= total; ++i)
            job.report_paced(i, total, [&] {
                // Counts only the reports that are let through, as the text is built on demand.
                ++texts_built;
                return QStringLiteral("%1 of %2").arg(i).arg(total);
            });
        job.post([&] { done = true; });
    });
    ASSERT_TRUE(test::wait_until([&] { return done.load(); }));
    EXPECT_LT(texts_built.load(), 100000) << "most reports are skipped";
    QDialog* dialog = dialog_of(page);
    ASSERT_NE(dialog, nullptr);
    // The call with i equal to total is the last one, and it must be shown even if the reports
    // just before it were skipped.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("progressLabel"))->text(),
              QStringLiteral("100000 of 100000"));
}

} // namespace
} // namespace tessaly
