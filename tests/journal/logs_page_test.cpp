#include "main/logs/LogsPage.hpp"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "main/shell/App.hpp"
#include "main/shell/Dialogs.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
using journal::JournalEvent;

JournalEvent record(double t, std::string action, std::string src,
                    std::optional<std::string> dest = std::nullopt) {
    JournalEvent e;
    // The modulo keeps a single digit after the literal 0, so the seconds stay two digits wide for
    // larger values of t.
    e.timestamp = "15-12-26 09:30:0" + std::to_string(static_cast<int>(t) % 10);
    e.action_type = std::move(action);
    e.src_path = std::move(src);
    e.dest_path = std::move(dest);
    e.exact_time = t;
    e.file_id = static_cast<std::uint64_t>(t);
    return e;
}

// The five events are chosen to tell the filters apart: two are moves, only the first has
// Downloads in its source, and the second has it only in its destination. Added at times 1 to 5,
// they appear as rows 4 down to 0.
void fill_buffer() {
    auto& buffer = journal::event_buffer();
    buffer.add_event(record(1, "created", "C:\\Users\\user1\\Downloads\\a.zip"), false);
    buffer.add_event(record(2, "moved", "C:\\Data\\b.txt", "C:\\Users\\user1\\Downloads\\b.txt"), false);
    buffer.add_event(record(3, "renamed", "C:\\Data\\c.txt", "C:\\Data\\d.txt"), false);
    buffer.add_event(record(4, "deleted", "C:\\Data\\e.txt", "C:\\$Recycle.Bin\\S-1\\$R1.txt"), false);
    buffer.add_event(record(5, "moved", "C:\\Data\\f.txt", "C:\\Other\\f.txt"), false);
}

// QTableWidget::item() returns null for a cell that was never set, so this relies on the page
// giving each cell an item, even one with empty text.
QStringList column(QTableWidget* table, int c) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, c)->text();
    return out;
}

class LogsPageTest : public ::testing::Test {
protected:
    // The undo runs on a worker; its outcome is told once it has ended.
    void wait_undo() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.undo_busy(); }, 30000));
    }
    void TearDown() override { wait_undo(); }

    // Must stay above table and details: members are initialised in declaration order, and both
    // look for their widget inside the page.
    LogsPage page{nullptr, nullptr};
    QTableWidget* table = page.findChild<QTableWidget*>("logTable");
    QGroupBox* details = page.findChild<QGroupBox*>("detailsPanel");
    common::ConsoleCapture console;
};

TEST_F(LogsPageTest, HasItsControlsAndColumns) {
    // findChild returns null for an unknown name. The other tests use these pointers unchecked, so
    // a renamed widget shows up here as a plain failure.
    ASSERT_NE(table, nullptr);
    for (const char* name :
         {"refreshButton", "deleteButton", "selectAllButton", "undoButton", "returnButton"})
        EXPECT_NE(page.findChild<QPushButton*>(name), nullptr) << name;
    QStringList headings;
    for (int c = 0; c < table->columnCount(); ++c)
        headings << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, (QStringList{"#", "Timestamp", "Status", "Source Path", "Destination Path"}));
    auto* filter = page.findChild<QComboBox*>("actionFilter");
    QStringList items;
    for (int i = 0; i < filter->count(); ++i)
        items << filter->itemText(i);
    EXPECT_EQ(items, (QStringList{"All", "Created", "Deleted", "Moved", "Renamed"}));
    EXPECT_EQ(filter->currentText(), "All");
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(LogsPageTest, AnEmptyBufferGivesAnEmptyTableAndSelectAllDoesNothing) {
    page.on_show();
    EXPECT_EQ(table->rowCount(), 0);
    // Drops whatever on_show() printed, so the next check covers the click alone.
    console.clear();
    page.findChild<QPushButton*>("selectAllButton")->click();
    EXPECT_EQ(console.out(), "");
    EXPECT_TRUE(details->isHidden());
}

// Numbers count from the oldest event, rows from the newest: row r of five shows number 5 - r. Row
// 0 is therefore f.txt from time 5 and row 4 is a.zip from time 1.
TEST_F(LogsPageTest, ShowsTheNewestFirstWithItsCells) {
    fill_buffer();
    page.on_show();
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(column(table, 0), (QStringList{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(column(table, 2), (QStringList{"Moved", "Deleted", "Renamed", "Moved", "Created"}));
    EXPECT_EQ(table->item(0, 1)->text(), "15-12-26 09:30:05");
    EXPECT_EQ(table->item(4, 3)->text(), "C:\\Users\\user1\\Downloads\\a.zip");
    // A created event has no destination; the missing value shows as empty text.
    EXPECT_EQ(table->item(4, 4)->text(), "");
    EXPECT_EQ(table->item(0, 4)->text(), "C:\\Other\\f.txt");
}

// The action filter and the search text apply together, and each change refills the table without
// another on_show().
TEST_F(LogsPageTest, FiltersByActionAndBySourceOnly) {
    fill_buffer();
    page.on_show();
    auto* filter = page.findChild<QComboBox*>("actionFilter");
    auto* search = page.findChild<QLineEdit*>("searchEntry");
    filter->setCurrentText("Moved");
    EXPECT_EQ(column(table, 3), (QStringList{"C:\\Data\\f.txt", "C:\\Data\\b.txt"}));
    filter->setCurrentText("All");
    // Typed in mixed case to show that the search ignores case: "DownLoads" still finds
    // "Downloads".
    QTest::keyClicks(search, "DownLoads");
    // b.txt only went into Downloads: its destination is not searched.
    EXPECT_EQ(column(table, 3), (QStringList{"C:\\Users\\user1\\Downloads\\a.zip"}));
    // The search text is still in place. The one deleted event has the source C:\Data\e.txt, which
    // does not contain it, so no row passes both filters.
    filter->setCurrentText("Deleted");
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(LogsPageTest, ASelectedRowShowsItsDetails) {
    fill_buffer();
    page.on_show();
    page.show();
    // Row 1 is the event of time 4, which is also its number; that number, not the row index, is
    // what the console shows in brackets.
    table->selectRow(1);
    EXPECT_FALSE(details->isHidden());
    EXPECT_EQ(page.findChild<QPlainTextEdit*>("detailsText")->toPlainText(),
              "Timestamp: 15-12-26 09:30:04\nAction: deleted\nSource: C:\\Data\\e.txt\n"
              "Destination: C:\\$Recycle.Bin\\S-1\\$R1.txt");
    EXPECT_NE(console.out().find("(4)"), std::string::npos);
    // selectRow replaces the earlier selection. This event has no destination, so the text ends
    // after the Source line instead of showing an empty Destination.
    table->selectRow(4);
    EXPECT_EQ(page.findChild<QPlainTextEdit*>("detailsText")->toPlainText(),
              "Timestamp: 15-12-26 09:30:01\nAction: created\nSource: C:\\Users\\user1\\Downloads\\a.zip");
    table->clearSelection();
    EXPECT_TRUE(details->isHidden());
    page.findChild<QPushButton*>("selectAllButton")->click();
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 5);
    EXPECT_NE(page.findChild<QPlainTextEdit*>("detailsText")->toPlainText().indexOf("f.txt"), -1);
    // With several rows selected, the numbers are listed in table order, newest first.
    EXPECT_NE(console.out().find("(5, 4, 3, 2, 1)"), std::string::npos);
}

TEST_F(LogsPageTest, UndoAndDeleteWithoutASelectionWarn) {
    fill_buffer();
    page.on_show();
    // Has to exist before the clicks, since it receives the dialogs they open. Requests are kept
    // in order: index 0 comes from undo, index 1 from delete.
    dialogs::ScopedResponder responder;
    page.findChild<QPushButton*>("undoButton")->click();
    page.findChild<QPushButton*>("deleteButton")->click();
    ASSERT_EQ(responder.requests().size(), 2);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Warning);
    EXPECT_EQ(responder.requests()[0].title, "No selection");
    EXPECT_EQ(responder.requests()[0].text, "Please select a log entry to undo.");
    EXPECT_EQ(responder.requests()[1].text, "Please select a log entry to delete.");
    EXPECT_EQ(journal::event_buffer().snapshot().size(), 5u);
}

TEST_F(LogsPageTest, DeleteRemovesTheSelectedRowsAndRenumbers) {
    fill_buffer();
    page.on_show();
    // Rows of numbers 2 and 4.
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Select without a Clear flag adds this row to the one chosen above, and Rows widens the
    // single index to the whole row.
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page.findChild<QPushButton*>("deleteButton")->click();
    // The numbers close up after the removal: the survivors 5, 3 and 1 become 3, 2 and 1.
    EXPECT_EQ(column(table, 0), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(column(table, 3),
              (QStringList{"C:\\Data\\f.txt", "C:\\Data\\c.txt", "C:\\Users\\user1\\Downloads\\a.zip"}));
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(details->isHidden());
}

TEST_F(LogsPageTest, UndoActsOnTheRowsSeenNewestFirst) {
    test::TempDir dir;
    const auto p = [&](const char* n) { return common::to_utf8(dir / n); };
    // A chain a -> b -> c; the page shows it, then an older event arrives and renumbers the buffer.
    dir.write("c.txt", "x");
    auto& buffer = journal::event_buffer();
    for (int i = 1; i <= 7; ++i)
        buffer.add_event(record(10 + i, "created", p(("other" + std::to_string(i)).c_str())), false);
    buffer.add_event(record(30, "renamed", p("a.txt"), p("b.txt")), false);
    buffer.add_event(record(40, "renamed", p("b.txt"), p("c.txt")), false);
    page.on_show();
    buffer.add_event(record(1, "created", p("older.txt")), false);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    console.clear();
    // The temporary folder lies outside the home folder: the page asks first, naming the count.
    dialogs::ScopedResponder responder([](const dialogs::Request&) { return dialogs::Answer{.yes = true}; });
    page.findChild<QPushButton*>("undoButton")->click();
    wait_undo();
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Question);
    EXPECT_TRUE(responder.requests()[0].text.startsWith("Undo 2 changes?"))
        << responder.requests()[0].text.toStdString();
    EXPECT_EQ(page.findChild<QLabel*>("undoStatus")->text(), "Undone: 2 changes.");
    EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.txt"));
    const auto out = console.out();
    const auto first = out.find("UNDO renamed: " + p("c.txt"));
    const auto second = out.find("UNDO renamed: " + p("b.txt"));
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(table->rowCount(), 10); // reloaded, undone events stay
}

TEST_F(LogsPageTest, ThePeriodicCheckPicksUpNewEventsWhileOnTop) {
    page.on_show();
    EXPECT_TRUE(page.periodic_check_running());
    journal::event_buffer().add_event(record(1, "created", "C:\\new.txt"), false);
    // qWaitFor processes events while it polls, which gives the page's check a chance to run; a
    // plain sleep would block this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 1; }, 5000));
    page.on_hide();
    EXPECT_FALSE(page.periodic_check_running());
    journal::event_buffer().add_event(record(2, "created", "C:\\while_away.txt"), false);
    // Events are processed during this wait too, so a check that was still active could add the
    // second row and fail the next line.
    QTest::qWait(1300);
    EXPECT_EQ(table->rowCount(), 1);
    page.on_show(); // coming back reloads at once
    EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(LogsPageTest, AFullBufferStillReloadsByItself) {
    auto& buffer = journal::event_buffer();
    for (int i = 1; i <= 50; ++i)
        buffer.add_event(record(i, "created", "C:\\f" + std::to_string(i)), false);
    page.on_show();
    ASSERT_EQ(buffer.snapshot().size(), buffer.max_buffer_size());
    // The count stays at 50 while the content moves on, event after event.
    for (int i = 1; i <= 3; ++i) {
        const std::string newest = "C:\\newest" + std::to_string(i);
        buffer.add_event(record(100 + i, "created", newest), false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return table->item(0, 3)->text() == QString::fromStdString(newest); }, 5000))
            << newest;
        EXPECT_EQ(table->rowCount(), 50);
    }
    // A removal elsewhere (another page, the console) counts as a change too.
    buffer.delete_from_buffer({buffer.snapshot().front().event_id}, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 49; }, 5000));
}

// The page's undo under the user's home: what it asks and what it tells.
class LogsPageUndo : public LogsPageTest {
protected:
    // Declared before home_env, which needs its path. The base class with its page is built before
    // HOME changes, so the page has to look up the home folder after its construction for the
    // tests below to hold.
    test::TempDir home;
    test::ScopedEnv home_env{"HOME", common::to_utf8(home.path())};
    std::string p(const std::string& name) const { return common::to_utf8(home / name); }
    void select_all() { page.findChild<QPushButton*>("selectAllButton")->click(); }
    void undo() {
        page.findChild<QPushButton*>("undoButton")->click();
        wait_undo();
    }
};

TEST_F(LogsPageUndo, AFailureIsToldInTheWindowNamingTheFileAndWhy) {
    home.write("b.txt", "renamed");
    home.write("taken.txt", "someone else's");
    home.write("y.txt", "renamed too");
    auto& buffer = journal::event_buffer();
    buffer.add_event(record(1, "renamed", p("a.txt"), p("b.txt")), false);
    buffer.add_event(record(2, "renamed", p("taken.txt"), p("y.txt")), false);
    page.on_show();
    select_all();
    dialogs::ScopedResponder responder;
    undo();
    // Two rows in the home folder: no question; the failure stops the older row, which is named.
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Warning);
    const QString status = page.findChild<QLabel*>("undoStatus")->text();
    EXPECT_EQ(responder.requests()[0].text, status);
    EXPECT_EQ(status, QString::fromStdString("Undone: 0 of 2 changes.\nNot undone: " + p("y.txt") +
                                             " (renamed): " + p("taken.txt") +
                                             " already exists.\n"
                                             "Not tried after that failure:\n  " +
                                             p("b.txt")));
    EXPECT_EQ(test::read_file(home / "taken.txt"), "someone else's");
    EXPECT_TRUE(std::filesystem::exists(home / "b.txt"));
}

// Marks the limit from both sides: eleven rows in the home folder raise the question, ten do not.
TEST_F(LogsPageUndo, MoreThanTenRowsAskFirstAndNoLeavesThemAlone) {
    auto& buffer = journal::event_buffer();
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        home.write(name, "x");
        buffer.add_event(record(i, "created", p(name)), false);
    }
    page.on_show();
    select_all();
    dialogs::ScopedResponder responder([](const dialogs::Request&) { return dialogs::Answer{.yes = false}; });
    undo();
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].text, "Undo 11 changes?");
    EXPECT_TRUE(std::filesystem::exists(home / "f1.txt"));
    EXPECT_TRUE(page.findChild<QLabel*>("undoStatus")->isHidden());
    // Ten rows go ahead unasked.
    table->clearSelection();
    // All eleven rows were still selected after the refusal; the selection is rebuilt from rows 0
    // to 9.
    for (int r = 0; r < 10; ++r)
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Forgets the first question, so an empty list afterwards means that the second undo raised
    // neither a question nor a failure warning.
    responder.clear();
    undo();
    EXPECT_TRUE(responder.requests().isEmpty());
}

TEST_F(LogsPageUndo, AnUndecodableNameShowsAsAReplacementCharacter) {
    journal::event_buffer().add_event(record(1, "created",
                                             p("a\xff"
                                               "b.txt")),
                                      false);
    page.on_show();
    EXPECT_EQ(table->item(0, 3)->text(), QString::fromStdString(p("a")) + QChar(0xFFFD) + "b.txt");
}

// Goes through the App's page switching instead of calling on_show() directly. After two shows in
// a row, a single switch away must be enough to stop the check.
TEST(LogsPageInTheWindow, ShowingItAgainRestartsTheCheckOnce) {
    App app(AppOptions{.start_services = false, .show_tray = false});
    auto* page = app.page<LogsPage>("LogsPage");
    app.show_frame("LogsPage");
    EXPECT_TRUE(page->periodic_check_running());
    app.show_frame("LogsPage");
    EXPECT_TRUE(page->periodic_check_running());
    app.show_frame("StartPage");
    EXPECT_FALSE(page->periodic_check_running());
}

} // namespace
} // namespace tessaly
