/*
 * Drives the history view the way a user does, by typing, choosing and clicking, and then reads
 * the table, labels and files that result. The fixture first writes a real history file and then
 * points the view at it. Searches finish some time after the action that starts them, so a test
 * calls wait() before it looks at the table. Undo and export report through dialogs, which a
 * scoped responder answers and records. The last test leaves the fixture and checks the
 * surrounding logs page and the saved limits.
 */
#include "main/logs/HistoryView.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/config/profiles.hpp"
#include "back_function/history/history_recorder.hpp"
#include "back_function/history/history_store.hpp"
#include "main/shell/Dialogs.hpp"
#include "main/logs/HistorySettingsBox.hpp"
#include "main/logs/LogsPage.hpp"
#include "tests/history/history_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using history::HistoryRow;
using test::file_row;

// Rows are placed relative to the real time because the view is given no clock, and its "Last
// hour" range has to find some of them and miss others.
const double NOW = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

// Every cell in the column must hold an item, since the pointer is used without a check.
QStringList column(QTableWidget* table, int c) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, c)->text();
    return out;
}

class HistoryViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        history::HistoryStore store(file(), history::HistoryStore::Access::Record);
        std::vector<HistoryRow> rows;
        // Two days ago: a report made, then renamed; the undo test's file, and 450 build outputs.
        rows.push_back(file_row(NOW - 2 * 86400, "created", test::u8(dir / "report.txt")));
        rows.push_back(file_row(NOW - 2 * 86400 + 60, "renamed", test::u8(dir / "report.txt"),
                                test::u8(dir / "final.txt")));
        // The outputs run from NOW - 3600 to NOW - 3151, one per second. A few may slip out of
        // "Last hour" while the test runs, but far more than one page stays. Together with the
        // report they make 451 created rows.
        for (int i = 0; i < 450; ++i)
            rows.push_back(
                file_row(NOW - 3600 + i, "created", "/home/u/build/obj" + std::to_string(i) + ".o"));
        HistoryRow muted = file_row(NOW - 3610, history::KIND_MUTED, "/home/u/build");
        muted.count = 412;
        muted.seconds = 10;
        rows.push_back(muted);
        store.add(rows);
        // No recorder is given, so the view can search the file while its status line says that
        // the services are not running.
        view.set_source(file(), nullptr);
        view.show();
    }
    fs::path file() const { return dir / "history.sqlite"; }
    void wait() {
        // qWaitFor keeps the event loop turning, without which a result posted to the view could
        // not arrive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.busy(); }, 10000));
    }
    // The expectation names a missing widget in the test output before a caller uses the null
    // pointer.
    template <class W> W* child(const char* name) {
        auto* w = view.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The order of these members matters. table is looked up in view, so view must be built first,
    // and view is destroyed before dir, where its file lies.
    test::TempDir dir;
    common::ConsoleCapture console;
    HistoryView view{nullptr};
    QTableWidget* table = view.findChild<QTableWidget*>("historyTable");
};

TEST_F(HistoryViewTest, FindsByNameKindAndTimeNewestFirst) {
    view.search();
    wait();
    EXPECT_EQ(table->rowCount(), int(HistoryView::PAGE_SIZE));
    EXPECT_EQ(table->item(0, 2)->text(), "/home/u/build/obj449.o");
    EXPECT_TRUE(child<QPushButton>("historyOlder")->isEnabled());

    // Typing alone is not relied on to search; Return starts it. The capitals also check that case
    // is ignored.
    QTest::keyClicks(child<QLineEdit>("historySearch"), "REPORT");
    QTest::keyClick(child<QLineEdit>("historySearch"), Qt::Key_Return);
    wait();
    EXPECT_EQ(column(table, 1), (QStringList{"Renamed", "Created"}));
    EXPECT_EQ(table->item(0, 3)->text(), QString::fromStdString(test::u8(dir / "final.txt")));

    // The old text is cleared first, or it would still narrow the result. Choosing a kind starts
    // the search without Return.
    child<QLineEdit>("historySearch")->clear();
    child<QComboBox>("historyKind")->setCurrentText("Muted");
    wait();
    EXPECT_EQ(column(table, 2), (QStringList{"412 events in /home/u/build muted for 10 s"}));

    child<QComboBox>("historyKind")->setCurrentText("All");
    child<QComboBox>("historyRange")->setCurrentText("Last hour");
    wait();
    EXPECT_EQ(table->rowCount(), int(HistoryView::PAGE_SIZE));
    QTest::keyClicks(child<QLineEdit>("historySearch"), "report");
    QTest::keyClick(child<QLineEdit>("historySearch"), Qt::Key_Return);
    wait();
    EXPECT_EQ(table->rowCount(), 0); // two days old
    EXPECT_EQ(child<QLabel>("historyPageLabel")->text(), "No rows match.");
}

TEST_F(HistoryViewTest, PagesGoOlderAndBackNewer) {
    // The 451 rows split into pages of 200, 200 and 51: obj449 to obj250, obj249 to obj50, then
    // obj49 to obj0 with the report last.
    child<QComboBox>("historyKind")->setCurrentText("Created");
    wait();
    auto* older = child<QPushButton>("historyOlder");
    auto* newer = child<QPushButton>("historyNewer");
    EXPECT_FALSE(newer->isEnabled());
    older->click();
    wait();
    EXPECT_EQ(table->item(0, 2)->text(), "/home/u/build/obj249.o");
    older->click();
    wait();
    EXPECT_EQ(table->rowCount(), 51); // 50 outputs and the report
    EXPECT_FALSE(older->isEnabled());
    EXPECT_EQ(child<QLabel>("historyPageLabel")->text(), "Rows 401-451, newest first");
    newer->click();
    wait();
    EXPECT_EQ(table->item(0, 2)->text(), "/home/u/build/obj249.o");
}

TEST_F(HistoryViewTest, UndoesARowWithTheJournalsChecksAndExportsTheRowsFound) {
    // The stored row says report.txt became final.txt, so only the new name is put on disk.
    // Undoing it needs that file present and the old name free.
    std::ofstream(dir / "final.txt") << "text";
    QTest::keyClicks(child<QLineEdit>("historySearch"), "final.txt");
    QTest::keyClick(child<QLineEdit>("historySearch"), Qt::Key_Return);
    wait();
    ASSERT_EQ(table->rowCount(), 1);
    // Only the save dialog needs a real answer. The name is given without an ending, and the file
    // expected later is found.csv.
    dialogs::ScopedResponder responder([&](const dialogs::Request& r) {
        dialogs::Answer a;
        if (r.kind == dialogs::Kind::ChooseSaveFile) a.text = QString::fromStdString(test::u8(dir / "found"));
        return a;
    });
    table->selectRow(0);
    child<QPushButton>("historyUndo")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !responder.requests().isEmpty(); }, 10000));
    EXPECT_EQ(responder.requests().back().text, "The change was undone.");
    EXPECT_TRUE(fs::exists(dir / "report.txt"));
    EXPECT_FALSE(fs::exists(dir / "final.txt"));
    // Again: the name it had before is taken now, and nothing is replaced.
    std::ofstream(dir / "final.txt") << "new";
    responder.clear();
    // The row is still selected from before, so a click is enough to repeat the undo.
    child<QPushButton>("historyUndo")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !responder.requests().isEmpty(); }, 10000));
    EXPECT_EQ(responder.requests().back().kind, dialogs::Kind::Warning);
    EXPECT_TRUE(responder.requests().back().text.startsWith("0 of 1 changes undone."))
        << responder.requests().back().text.toStdString();
    EXPECT_EQ(test::read_file(dir / "final.txt"), "new");

    responder.clear();
    wait();
    child<QPushButton>("historyExport")->click();
    // Two requests are awaited: the choice of a file name, then the message with the result.
    // Clearing the responder above makes that count start from zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return responder.requests().size() == 2; }, 10000));
    EXPECT_EQ(responder.requests().back().text,
              "1 rows written to " + QString::fromStdString(test::u8(dir / "found.csv")) + ".");
    EXPECT_NE(test::read_file(dir / "found.csv").find("final.txt"), std::string::npos);
}

TEST_F(HistoryViewTest, TheStatusLineSaysWhyTheHistoryIsOff) {
    auto* status = view.status_line();
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(status->text(), "History is off: the program's background services are not running.");
    history::HistoryRecorder::Options options;
    options.file = dir / "state" / "history.sqlite";
    // A plain file named "state" makes it impossible to create a folder of that name, which forces
    // the recorder to fail.
    std::ofstream(dir / "state") << "a file where the folder should be";
    auto recorder = std::make_shared<history::HistoryRecorder>(options);
    // Waits until the recorder has worked through its start, so the failure is known before the
    // view asks for it.
    ASSERT_TRUE(recorder->flush(std::chrono::seconds(5)));
    view.set_source(options.file, recorder);
    EXPECT_TRUE(status->text().startsWith("History is off: cannot create")) << status->text().toStdString();
    recorder.reset(); // the services end
    // The view must not keep the recorder alive. Once the test drops its pointer, becoming active
    // makes the view look again and find none.
    view.set_active(true);
    EXPECT_EQ(status->text(), "History is off: the program's background services are not running.");
}

TEST(LogsPageHistory, TheHistoryButtonSwitchesViewsAndItsLimitsAreSaved) {
    test::TempDir dir;
    // The working folder changes before the page is built, so settings kept under relative paths
    // land in the temporary folder.
    test::ScopedCwd cwd(dir.path());
    LogsPage page(nullptr, nullptr);
    page.on_show();
    auto* views = page.findChild<QStackedWidget*>();
    auto* history_button = page.findChild<QPushButton*>("historyButton");
    ASSERT_NE(history_button, nullptr);
    history_button->click();
    EXPECT_EQ(views->currentWidget(), page.history_view());
    // isHidden is asked because the page itself is never shown here, and isVisible would be false
    // for every child.
    EXPECT_TRUE(page.findChild<QPushButton*>("undoButton")->isHidden());
    history_button->click();
    EXPECT_NE(views->currentWidget(), page.history_view());
    EXPECT_FALSE(page.findChild<QPushButton*>("undoButton")->isHidden());

    HistorySettingsBox box(nullptr, nullptr);
    box.findChild<QSpinBox*>("historyDays")->setValue(7);
    box.findChild<QSpinBox*>("historySize")->setValue(512);
    ASSERT_TRUE(box.save());
    // Reading the stored settings, and not the box, shows that save() wrote them out.
    const auto stored = config::reading_profs(false, "history_settings.json");
    EXPECT_EQ(stored["retention_days"], 7);
    EXPECT_EQ(stored["max_size_mib"], 512);
}

} // namespace
} // namespace tessaly
