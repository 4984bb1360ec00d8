// The Sorting page's run as a user meets it: the totals before anything moves, a caution for a
// group without criteria, and "Undo last run" giving the folder back.
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/sorting/FolderTreeView.hpp"
#include "main/sorting/GroupsManager.hpp"
#include "main/sorting/SortingPage.hpp"
#include "tests/runs/tree_snapshot.hpp"
#include "tests/sorting/page_test_support.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;

// Drives the real page through its buttons. The dialogs are answered by test::Answers, which also
// keeps each request, so a test sets its answers, clicks, and then reads what the page asked or
// told.
class SortingPageRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // This test reads the record back, so it keeps a record of its own.
        ::setenv("XDG_STATE_HOME", common::to_utf8(dir.path() / "state").c_str(), 1);
        // Four text files in four folders and one picture beside them make the five files that the
        // totals below count.
        for (int i = 0; i < 4; ++i)
            dir.write("in/d" + std::to_string(i) + "/f" + std::to_string(i) + ".txt",
                      "text " + std::to_string(i));
        dir.write("in/keep.jpg", "jpeg");
        page = std::make_unique<SortingPage>(nullptr, nullptr);
        page->show();
        // Loading goes on after the call returns, so the tree and the groups are set only once the
        // page is idle.
        page->load_folder(QString::fromStdString(common::to_utf8(dir / "in")));
        wait_idle();
        page->folder_tree_view()->load_structure(Json::parse(R"({"All": {}})"));
        // The second group's one row was left empty: it takes every file the first did not.
        page->groups_manager()->set_groups(Json::array(
            {Json{{"name", "Pictures"},
                  {"destination", common::to_utf8(dir / "in/All")},
                  {"criteria",
                   Json::array({Json{{"field", "Extension"}, {"operator", "equals"}, {"value", ".png"}}})}},
             Json{{"name", "Everything"},
                  {"destination", common::to_utf8(dir / "in/All")},
                  {"criteria", Json::array()}}}));
    }
    // The page goes first, while the folder and the answers it works with still exist.
    void TearDown() override { page.reset(); }

    // Gives up after 20 seconds. A failed ASSERT leaves just this helper, so the calling test
    // still runs on to its own checks.
    void wait_idle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->is_busy(); }, 20000));
    }
    // Returns when the work the button started is over, so the caller can look at the files and
    // dialogs at once.
    void click(const char* name) {
        auto* b = page->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
        wait_idle();
    }
    // Searches from the newest request back and gives null if there is none of that kind. The
    // pointer leads into the list kept by answers, so read it before the next click or clear().
    const dialogs::Request* last(dialogs::Kind kind) const {
        for (auto it = answers.requests().rbegin(); it != answers.requests().rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }

    test::TempDir dir;
    test::Answers answers;
    std::unique_ptr<SortingPage> page;
};

TEST_F(SortingPageRuns, StartSortingShowsTheTotalsAndTheCautionAndDeclinedMovesNothing) {
    const auto before = test::snapshot(dir / "in");
    // The answer has to be in place before the click, because the dialog comes up during it.
    answers.yes_no("Start Sorting", false);
    click("startSortingButton");
    const auto* preview = last(dialogs::Kind::Preview);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->title, "Start Sorting");
    EXPECT_EQ(preview->accept, "Start Sorting");
    const QStringList summary = preview->text.split('\n');
    ASSERT_GE(summary.size(), 2) << preview->text.toStdString();
    // Nothing here ends in .png, so "Pictures" takes none and all five files, f0 to f3 and
    // keep.jpg, fall to "Everything".
    EXPECT_TRUE(summary[0].startsWith("Caution: group \"Everything\" has no criteria and takes 5 files"))
        << summary[0].toStdString();
    // The one folder is "All", which the tree asks for and the disk does not have yet.
    EXPECT_TRUE(preview->text.contains("Would create 1 folder, move 5 files")) << preview->text.toStdString();
    // One row per file, saying where it goes and why.
    const QString row = "move\t" + QString::fromStdString(common::to_utf8(dir / "in/d2/f2.txt")) + "\t" +
                        QString::fromStdString(common::to_utf8(dir / "in/All/f2.txt"));
    // filter() looks for the row as a substring, so the reason that follows the target need not be
    // spelled out. Exactly one hit also rules out a file listed twice.
    EXPECT_TRUE(preview->options.filter(row).size() == 1) << preview->options.join('\n').toStdString();
    EXPECT_EQ(test::snapshot(dir / "in"), before);
}

TEST_F(SortingPageRuns, UndoLastRunGivesTheFolderBackAndIsItselfARun) {
    const auto before = test::snapshot(dir / "in");
    answers.yes_no("Start Sorting", true);
    click("startSortingButton");
    ASSERT_TRUE(fs::exists(dir / "in/All/f0.txt"));
    EXPECT_EQ(last(dialogs::Kind::Warning), nullptr);

    answers.yes_no("Undo last run", true);
    click("undoLastRunButton");
    const auto* preview = last(dialogs::Kind::Preview);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->title, "Undo last run");
    EXPECT_TRUE(preview->text.startsWith("Run ")) << preview->text.toStdString();
    // The snapshot holds modification times as well as contents, and folders too, so "All" must be
    // gone again.
    EXPECT_EQ(test::snapshot(dir / "in"), before);
    const auto* told = last(dialogs::Kind::Information);
    ASSERT_NE(told, nullptr);
    // Six operations are taken back: five moves and the creation of "All".
    EXPECT_TRUE(told->text.startsWith("Undo finished: 6 taken back, 0 left alone, 0 failed."))
        << told->text.toStdString();
    // The table lists the folder as it is again.
    EXPECT_EQ(page->records().size(), 5u);

    // The default file lies under the XDG_STATE_HOME that SetUp set, so this opens the record the
    // page wrote.
    runs::RunStore store(runs::RunStore::default_file());
    const auto listed = store.list_runs(10);
    // The sorting run and its undo, newest first: entry 0 is the undo and points at entry 1.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].tool, "undo");
    EXPECT_EQ(listed[0].undo_of, listed[1].id);

    // Nothing is left to undo now.
    answers.clear();
    // With the requests cleared, the single one found afterwards must come from this click: no
    // preview is shown when there is nothing to undo.
    click("undoLastRunButton");
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].text, "No sorting run is recorded that could be undone.");
}

TEST_F(SortingPageRuns, AFileEditedAfterTheRunIsLeftAloneWithItsReason) {
    answers.yes_no("Start Sorting", true);
    click("startSortingButton");
    // Written where the run put the file, with other content of another length, so it no longer
    // matches the record.
    dir.write("in/All/f1.txt", "edited since");
    answers.yes_no("Undo last run", true);
    click("undoLastRunButton");
    EXPECT_TRUE(fs::exists(dir / "in/d0/f0.txt"));
    EXPECT_EQ(test::read_file(dir / "in/All/f1.txt"), "edited since");
    // The edited file is not copied back either: its old place stays empty while f0.txt returns to
    // its own.
    EXPECT_FALSE(fs::exists(dir / "in/d1/f1.txt"));
    const auto* preview = last(dialogs::Kind::Preview);
    ASSERT_NE(preview, nullptr);
    const QString edited = QString::fromStdString(common::to_utf8(dir / "in/All/f1.txt"));
    // The row has the fields action, source, target and reason. A file that stays has no target,
    // hence the two tabs in a row.
    EXPECT_TRUE(preview->options.contains("stays\t" + edited + "\t\tchanged since the run"))
        << preview->options.join('\n').toStdString();
    const auto* told = last(dialogs::Kind::Information);
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->text.contains(edited + ": changed since the run")) << told->text.toStdString();
}

} // namespace
} // namespace tessaly
