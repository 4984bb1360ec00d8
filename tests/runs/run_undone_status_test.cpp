// After "Undo last run" a page says that its run was taken back, instead of what the run did.
#include <QLabel>
#include <QPlainTextEdit>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/sorting/file_info.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/sorting/FolderTreeView.hpp"
#include "main/sorting/GroupsManager.hpp"
#include "main/renaming/RenamingMenu.hpp"
#include "main/sorting/SortingPage.hpp"
#include "main/shell/UndoLastRun.hpp"
#include "platform/file_identity.hpp"
#include "tests/sorting/page_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;

// A run of `tool` that moved each of `names` from in/ to out/, as its page would have done.
void record_moves(runs::RunStore& store, const std::string& tool, const test::TempDir& dir,
                  const std::vector<std::string>& names) {
    // Drives the recorder by hand in the order the record relies on: before, the move itself,
    // done, and finish at the end. A run that never gets to finish would count as incomplete.
    runs::RunRecorder recorder(&store, tool, Json::object());
    // A rename does not make missing folders, so out/ must be there before the first move.
    fs::create_directories(dir / "out");
    for (const auto& name : names) {
        const std::string from = common::to_utf8(dir / "in" / name), to = common::to_utf8(dir / "out" / name);
        // The identity is read from the old path, so this has to come before the rename. The
        // number it returns ties the later done to this operation.
        const auto seq =
            recorder.before(runs::OperationKind::Move, from, to, platform::read_file_identity(from));
        fs::rename(from, to);
        recorder.done(seq);
    }
    recorder.finish();
}

TEST(UndoneStatusLine, SaysTheRunWasTakenBackAndHowMuch) {
    test::TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        dir.write(std::string("in/") + name, name);
    auto store = std::make_shared<runs::RunStore>(dir / "runs.sqlite");
    record_moves(*store, "desktop", dir, {"a.txt", "b.txt", "c.txt"});
    // One file changed since the run stays where it is.
    dir.write("out/c.txt", "edited since");

    // Declared ahead of undo, which is given a pointer to it, so that the page outlives it.
    QWidget page;
    UndoLastRun undo(&page, "desktop", store);
    undo.set_progress_delay(60000);
    QPushButton* button = undo.make_button();
    QLabel* line = undo.make_status_line();
    EXPECT_EQ(line->objectName(), "undoneStatus");
    // The line stays out of sight until an undo has something to tell.
    EXPECT_TRUE(line->isHidden());
    QString outcome;
    QStringList lines;
    QObject::connect(&undo, &UndoLastRun::undone, &page, [&](const QString& o, const QStringList& l) {
        outcome = o;
        lines = l;
    });
    // The answer has to be ready before the click, which brings up the question.
    test::Answers answers;
    answers.yes_no("Undo last run", true);
    button->click();
    // The undo goes on after click returns; qWaitFor keeps the event loop turning until it is
    // over, for 20 seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !undo.busy(); }, 20000));
    EXPECT_TRUE(fs::exists(dir / "in/a.txt"));
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text(), "Undone by Undo last run: 2 taken back, 1 left alone");
    // The signal carries the same text as the label, so a page can show it elsewhere without
    // wording it again.
    EXPECT_EQ(outcome, line->text());
    // A line per file: the two taken back and the one left alone, each with its path.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QString::fromStdString(common::to_utf8(dir / "out/a.txt"))).size(), 1);
    EXPECT_EQ(lines.filter(QString::fromStdString(common::to_utf8(dir / "out/c.txt"))).size(), 1);
}

TEST(RenamingPageUndone, TheLogAddsTheUndosLines) {
    test::TempDir dir;
    // Has to be set before default_file is asked for and before the page is built, so that both
    // use the record in the temporary folder.
    test::ScopedEnv state("XDG_STATE_HOME", common::to_utf8(dir / "state"));
    common::set_resource_folder(dir.path());
    dir.write("in/x.txt", "x");
    {
        // The inner block closes this store before the page comes to use the same record.
        runs::RunStore store(runs::RunStore::default_file());
        runs::RunRecorder recorder(&store, "renaming", Json::object());
        const std::string from = common::to_utf8(dir / "in/x.txt"), to = common::to_utf8(dir / "in/y.txt");
        const auto seq =
            recorder.before(runs::OperationKind::Rename, from, to, platform::read_file_identity(from));
        fs::rename(from, to);
        recorder.done(seq);
        recorder.finish();
    }
    RenamingMenu page(nullptr, nullptr);
    page.resize(1000, 560);
    page.show();
    test::Answers answers;
    answers.yes_no("Undo last run", true);
    page.findChild<QPushButton*>("undoLastRunButton")->click();
    auto* log = page.findChild<QPlainTextEdit*>("logArea");
    // Waits for the closing line rather than for the file: the file can be back before the log has
    // been written.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log->toPlainText().contains("Undone by Undo last run"); }, 20000));
    EXPECT_TRUE(fs::exists(dir / "in/x.txt"));
    QStringList lines = log->toPlainText().split('\n', Qt::SkipEmptyParts);
    // Guards the index size() - 2 below, which needs two lines.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), "Undone by Undo last run: 1 taken back");
    // The line tells of the undo's own move, so it reads from y.txt to x.txt, the reverse of the
    // recorded rename, and stands just before the closing line.
    EXPECT_TRUE(lines[lines.size() - 2].contains(QString::fromStdString(common::to_utf8(dir / "in/y.txt")) +
                                                 " -> " +
                                                 QString::fromStdString(common::to_utf8(dir / "in/x.txt"))))
        << lines.join('\n').toStdString();
}

// Holds a real sorting page with three text files loaded and one group that sends .txt files to
// in/All, ready for a test to press Start Sorting.
class SortingPageUndone : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", common::to_utf8(dir.path() / "state").c_str(), 1);
        for (int i = 0; i < 3; ++i)
            dir.write("in/f" + std::to_string(i) + ".txt", "text " + std::to_string(i));
        // Built here and not where it is declared, because the state folder must be set in the
        // environment first.
        page = std::make_unique<SortingPage>(nullptr, nullptr);
        page->show();
        page->load_folder(QString::fromStdString(common::to_utf8(dir / "in")));
        // Loading goes on after load_folder returns, so the page must be idle before it gets its
        // folders and groups.
        wait_idle();
        page->folder_tree_view()->load_structure(Json::parse(R"({"All": {}})"));
        page->groups_manager()->set_groups(Json::array({Json{
            {"name", "Text"},
            {"destination", common::to_utf8(dir / "in/All")},
            {"criteria",
             Json::array({Json{{"field", "Extension"}, {"operator", "equals"}, {"value", ".txt"}}})}}}));
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed, but the caller goes
    // on.
    void wait_idle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->is_busy(); }, 20000));
    }
    // Waits after the click, so a label read next shows the finished work. Any question the button
    // asks needs its answer registered beforehand.
    void click(const char* name) {
        page->findChild<QPushButton*>(name)->click();
        wait_idle();
    }
    // findChild gives null for an unknown name and the result is used unchecked, so the name must
    // be that of a label on the page.
    QString label(const char* name) const { return page->findChild<QLabel*>(name)->text(); }

    test::TempDir dir;
    test::Answers answers;
    // Declared last so that it is destroyed first, while the folder and the answers still exist.
    std::unique_ptr<SortingPage> page;
};

TEST_F(SortingPageUndone, TheSummaryTellsOfTheUndoAndTheFilesAreCountedAgain) {
    EXPECT_EQ(label("loadStatusLabel"), "3 files loaded.");
    answers.yes_no("Start Sorting", true);
    click("startSortingButton");
    ASSERT_TRUE(label("sortSummaryLabel").startsWith("Sorting finished: "))
        << label("sortSummaryLabel").toStdString();
    answers.yes_no("Undo last run", true);
    click("undoLastRunButton");
    wait_idle(); // the folder is read again
    // Four, not three: besides the three moved files, the folder in/All that the sorting had to
    // make is taken back.
    EXPECT_EQ(label("sortSummaryLabel"), "Undone by Undo last run: 4 taken back");
    EXPECT_FALSE(page->findChild<QLabel*>("sortSummaryLabel")->isHidden());
    // The count comes from a fresh reading of in/, where the three files are again.
    EXPECT_EQ(label("loadStatusLabel"), "3 files loaded.");
}

TEST_F(SortingPageUndone, ACancelledLoadSaysTheTableIsPartial) {
    // Adds seven files to the three from SetUp, which gives the 10 in the expected text.
    for (int i = 3; i < 10; ++i)
        dir.write("in/f" + std::to_string(i) + ".txt", "text");
    // With no delay the progress dialog appears even for a short load; the probe needs it to find
    // the Cancel button.
    page->set_progress_delay(0);
    // Shared by the reader and the probe, which may run on different threads, hence atomic.
    std::atomic<bool> cancelled{false};
    std::atomic<int> reads{0};
    // The third file is still being read when Cancel comes.
    page->set_record_reader([&](const std::string& path) {
        // Only the third read waits, for 10000 steps of 1 ms at most, so a Cancel that never comes
        // fails the test instead of hanging it.
        if (++reads == 3)
            for (int i = 0; i < 10000 && !cancelled; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sorting::get_file_info(path);
    });
    page->set_progress_probe([&](QDialog& dialog) {
        if (auto* cancel = dialog.findChild<QPushButton*>("progressCancelButton"); cancel && !cancelled) {
            // The click comes before the flag: the third read is let go only once the cancel is
            // in, so no fourth file can slip through. The flag also keeps the probe from clicking
            // twice.
            cancel->click();
            cancelled = true;
        }
    });
    page->load_folder(QString::fromStdString(common::to_utf8(dir / "in")));
    wait_idle();
    // The file being read when Cancel came still counts, so the table holds three records and not
    // two.
    ASSERT_EQ(page->records().size(), 3u);
    EXPECT_EQ(
        label("loadStatusLabel"),
        "Loading cancelled: the table shows only the 3 files read of 10 in the folder; load it again for all "
        "of them.");
}

} // namespace
} // namespace tessaly
