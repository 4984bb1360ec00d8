// The undo job both journal views start: one recorded run of the tool "journal" that says which
// view it came from, its progress in the dialog, and Cancel ending it as a stopped run.
#include "main/JournalUndo.hpp"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/journal/event_buffer.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/PageWorker.hpp"
#include "platform/recycle_bin.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

journal::JournalEvent renamed(double t, const fs::path& from, const fs::path& to) {
    journal::JournalEvent e;
    e.timestamp = "21-12-26 09:00:0" + std::to_string(static_cast<int>(t));
    e.action_type = "renamed";
    e.src_path = from.string();
    e.dest_path = to.string();
    e.exact_time = t;
    return e;
}

struct Case {
    const char* view;
    bool cancel_after_first; // Cancel is clicked once the first of the two renames is undone
    runs::RunState state;
    bool second_undone;
};

class JournalUndoJob : public ::testing::TestWithParam<Case> {};

TEST_P(JournalUndoJob, IsOneRunOfItsViewAndCancelStopsItBetweenTwoChanges) {
    const Case& c = GetParam();
    test::TempDir dir;
    // Two renames the journal saw: a.txt became b.txt, then c.txt became d.txt.
    const fs::path b = dir.write("b.txt", "one"), d = dir.write("d.txt", "two");
    std::vector<journal::JournalEvent> events{renamed(1, dir / "a.txt", b), renamed(2, dir / "c.txt", d)};
    auto store = std::make_shared<runs::RunStore>(dir / "operations.sqlite");

    QWidget page;
    PageWorker worker(&page, &page);
    worker.set_progress_delay(0);
    std::atomic<bool> first_undone{false};
    auto report = std::make_shared<journal::UndoReport>();
    bool done = false;
    QString problem = QStringLiteral("not told");
    start_journal_undo(
        worker, store, c.view, events.size(),
        [&, report, events](const journal::UndoOptions& options) {
            journal::UndoOptions held = options;
            held.progress = [&](std::size_t count, std::size_t total) {
                options.progress(count, total);
                if (count != 1 || !c.cancel_after_first) return;
                first_undone = true;
                // Held here until Cancel, so that the stop comes between the two changes; a stop
                // that never comes fails the test instead of holding it.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                while (!options.stop.stop_requested() && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            *report = journal::undo_events(events, false, platform::system_recycle_bin(), held);
            return report->stopped;
        },
        [&](const QString& told) {
            done = true;
            problem = told;
        });

    auto* dialog = page.findChild<QDialog*>(QStringLiteral("progressDialog"));
    ASSERT_NE(dialog, nullptr);
    if (c.cancel_after_first) {
        ASSERT_TRUE(test::wait_until([&] { return first_undone.load(); }));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("progressLabel"));
        EXPECT_TRUE(test::wait_until([&] { return label->text() == QStringLiteral("Undo: 1 of 2"); }))
            << label->text().toStdString();
        dialog->findChild<QPushButton*>(QStringLiteral("progressCancelButton"))->click();
    }
    ASSERT_TRUE(test::wait_until([&] { return done; }));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();

    // Newest first: c.txt comes back before a.txt.
    EXPECT_TRUE(fs::exists(dir / "c.txt"));
    EXPECT_EQ(fs::exists(dir / "a.txt"), c.second_undone);
    const auto listed = store->list_runs(10, std::string("journal"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].state, c.state);
    EXPECT_EQ(listed[0].settings, (config::Json{{"view", c.view}, {"rows", 2}}));
}

INSTANTIATE_TEST_SUITE_P(Views, JournalUndoJob,
                         ::testing::Values(Case{"log", false, runs::RunState::Finished, true},
                                           Case{"history", false, runs::RunState::Finished, true},
                                           Case{"log", true, runs::RunState::Stopped, false}));

} // namespace
} // namespace tessaly
