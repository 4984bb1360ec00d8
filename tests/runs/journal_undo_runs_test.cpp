// The Logs page's undo as a user meets it: one recorded run, which "Undo last run" takes back
// byte for byte, leaving alone what changed since; a record that cannot be written is told once
// and the undo happens all the same.
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <chrono>

#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/history/history_store.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "back_function/runs/run_store.hpp"
#include "main/logs/HistoryView.hpp"
#include "main/logs/LogsPage.hpp"
#include "platform/recycle_bin.hpp"
#include "tests/history/history_test_support.hpp"
#include "tests/runs/tree_snapshot.hpp"
#include "tests/sorting/page_test_support.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using journal::JournalEvent;
using runs::OperationKind;
using runs::OperationState;

JournalEvent event(double t, const char* action, std::string src,
                   std::optional<std::string> dest = std::nullopt) {
    JournalEvent e;
    e.timestamp = "21-12-26 09:00:0" + std::to_string(static_cast<int>(t));
    e.action_type = action;
    e.src_path = std::move(src);
    e.dest_path = std::move(dest);
    e.exact_time = t;
    return e;
}

class JournalUndoRuns : public ::testing::Test {
protected:
    void SetUp() override {
        // The work folder as the user left it after four changes the journal saw.
        home.write("work/keep.txt", "untouched");
        home.write("work/new.txt", "made by some program");
        home.write("work/b.txt", "renamed from a");
        home.write("work/sub/m.txt", "moved into sub");
        fs::path in_bin;
        ASSERT_FALSE(platform::system_recycle_bin().move_to_recycle_bin(
            home.write("work/gone.txt", "deleted"), in_bin));
        ASSERT_FALSE(in_bin.empty());
        before = test::snapshot(home / "work");

        // The buffer is the process's: start from an empty one, whatever an earlier test left.
        auto& buffer = journal::event_buffer();
        std::vector<std::uint64_t> earlier;
        for (const auto& e : buffer.snapshot())
            earlier.push_back(e.event_id);
        if (!earlier.empty()) {
            ASSERT_TRUE(buffer.delete_from_buffer(earlier, false));
        }
        buffer.add_event(event(1, "deleted", p("gone.txt"), test::u8(in_bin)), false);
        buffer.add_event(event(2, "created", p("new.txt")), false);
        buffer.add_event(event(3, "renamed", p("a.txt"), p("b.txt")), false);
        buffer.add_event(event(4, "moved", p("m.txt"), p("sub/m.txt")), false);
        page = std::make_unique<LogsPage>(nullptr, nullptr);
        page->show();
        page->on_show();
    }
    void TearDown() override {
        if (page) wait_idle();
        page.reset();
    }

    std::string p(const std::string& name) const { return test::u8(home / "work" / name); }
    void wait_idle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->undo_busy(); }, 30000));
    }
    void click(const char* name) {
        auto* b = page->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
        wait_idle();
    }
    void undo_all_rows() {
        page->findChild<QTableWidget*>("logTable")->selectAll();
        click("undoButton");
    }
    const dialogs::Request* last(dialogs::Kind kind) const {
        for (auto it = answers.requests().rbegin(); it != answers.requests().rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }

    // The environment members below read dir and home in their initialisers, so both folders have
    // to be declared first.
    test::TempDir dir;
    test::TempDir home;
    test::ScopedEnv state{"XDG_STATE_HOME", test::u8(dir / "state")};
    test::ScopedEnv home_env{"HOME", test::u8(home.path())};
    test::ScopedEnv data{"XDG_DATA_HOME", test::u8(home / ".local/share")};
    common::ConsoleCapture console;
    test::Answers answers;
    test::Tree before;
    std::unique_ptr<LogsPage> page;
};

TEST_F(JournalUndoRuns, AnUndoFromThePageIsOneRunAndUndoLastRunGivesTheFolderBack) {
    undo_all_rows();
    ASSERT_TRUE(fs::exists(home / "work/a.txt"));
    ASSERT_TRUE(fs::exists(home / "work/m.txt"));
    ASSERT_TRUE(fs::exists(home / "work/gone.txt"));
    ASSERT_FALSE(fs::exists(home / "work/new.txt"));
    EXPECT_EQ(last(dialogs::Kind::Warning), nullptr);

    runs::RunStore store(runs::RunStore::default_file());
    const auto listed = store.list_runs(10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].tool, "journal");
    EXPECT_EQ(listed[0].settings, (config::Json{{"view", "log"}, {"rows", 4}}));
    for (const auto kind :
         {OperationKind::Move, OperationKind::Rename, OperationKind::Trash, OperationKind::Restore})
        EXPECT_EQ(listed[0].count(kind, OperationState::Done), 1u) << runs::kind_name(kind);
    // Each operation names the file it acted on and where it went.
    for (const auto& op : store.operations(listed[0].id)) {
        EXPECT_TRUE(op.identity) << op.source;
        EXPECT_FALSE(op.target.empty()) << op.source;
    }

    answers.yes_no("Undo last run", true);
    click("undoLastRunButton");
    const auto* preview = last(dialogs::Kind::Preview);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->accept, "Undo");
    EXPECT_EQ(test::snapshot(home / "work"), before);
    // The line that told of the page's undo goes with it.
    EXPECT_TRUE(page->findChild<QLabel*>("undoStatus")->isHidden());
    const auto* told = last(dialogs::Kind::Information);
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->text.startsWith("Undo finished: 4 taken back, 0 left alone, 0 failed."))
        << told->text.toStdString();
    const auto after = store.list_runs(10);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].undo_of, listed[0].id);
}

TEST_F(JournalUndoRuns, AFileChangedSinceOrAFormerPlaceTakenIsLeftAloneWithItsReason) {
    undo_all_rows();
    home.write("work/a.txt", "edited since");
    home.write("work/new.txt", "another file of that name");

    answers.yes_no("Undo last run", true);
    click("undoLastRunButton");
    EXPECT_EQ(test::read_file(home / "work/a.txt"), "edited since");
    EXPECT_FALSE(fs::exists(home / "work/b.txt"));
    EXPECT_EQ(test::read_file(home / "work/new.txt"), "another file of that name");
    // The rest goes back.
    EXPECT_TRUE(fs::exists(home / "work/sub/m.txt"));
    EXPECT_FALSE(fs::exists(home / "work/gone.txt"));
    const auto* told = last(dialogs::Kind::Information);
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->text.startsWith("Undo finished: 2 taken back, 2 left alone, 0 failed."))
        << told->text.toStdString();
    EXPECT_TRUE(told->text.contains(QString::fromStdString(p("a.txt")) + ": changed since the run"))
        << told->text.toStdString();
    EXPECT_TRUE(told->text.contains("its former place " + QString::fromStdString(p("new.txt")) +
                                    " is taken; nothing is replaced"))
        << told->text.toStdString();
}

TEST_F(JournalUndoRuns, ARecordThatCannotBeWrittenIsToldOnceAndTheUndoHappens) {
    // The state folder is a file: the record cannot be made.
    dir.write("state/tessaly", "not a folder");
    auto* table = page->findChild<QTableWidget*>("logTable");
    // The table shows the newest event first, so the move with time 4 is row 0 and the rename with
    // time 3 is row 1.
    table->selectRow(0); // the move
    click("undoButton");
    EXPECT_TRUE(fs::exists(home / "work/m.txt"));
    const auto* warned = last(dialogs::Kind::Warning);
    ASSERT_NE(warned, nullptr);
    EXPECT_EQ(warned->title, "Undo");
    EXPECT_TRUE(warned->text.startsWith("This run is not recorded")) << warned->text.toStdString();

    // Drops the first warning, so that finding none below proves the second undo stayed quiet.
    answers.clear();
    table->selectRow(1); // the rename
    click("undoButton");
    EXPECT_TRUE(fs::exists(home / "work/a.txt"));
    EXPECT_EQ(last(dialogs::Kind::Warning), nullptr);
}

TEST_F(JournalUndoRuns, AnUndoInTheHistoryViewIsARunThatUndoLastRunTakesBack) {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const fs::path file = dir / "history.sqlite";
    {
        history::HistoryStore store(file, history::HistoryStore::Access::Record);
        std::vector<history::HistoryRow> rows{test::file_row(now - 60, "renamed", p("a.txt"), p("b.txt"))};
        store.add(rows);
    }
    auto* view = page->history_view();
    view->set_source(file, nullptr);
    page->findChild<QPushButton*>("historyButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->busy() && view->rows().size() == 1; }, 30000));
    view->findChild<QTableWidget*>("historyTable")->selectRow(0);
    click("historyUndo");
    ASSERT_TRUE(fs::exists(home / "work/a.txt"));
    const auto* told = last(dialogs::Kind::Information);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text, "The change was undone.");

    runs::RunStore store(runs::RunStore::default_file());
    const auto listed = store.list_runs(10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].tool, "journal");
    EXPECT_EQ(listed[0].settings, (config::Json{{"view", "history"}, {"rows", 1}}));
    EXPECT_EQ(listed[0].count(OperationKind::Rename, OperationState::Done), 1u);

    answers.yes_no("Undo last run", true);
    click("undoLastRunButton");
    EXPECT_EQ(test::snapshot(home / "work"), before);
}

} // namespace
} // namespace tessaly
