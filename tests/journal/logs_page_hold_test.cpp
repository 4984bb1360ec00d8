#include "main/logs/LogsPage.hpp"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/journal/event_buffer.hpp"
#include "main/shell/Dialogs.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

journal::JournalEvent created_event(double t, std::string path) {
    journal::JournalEvent e;
    e.timestamp = "04-01-27 10:00:00";
    e.action_type = "created";
    e.src_path = std::move(path);
    e.exact_time = t;
    e.file_id = static_cast<std::uint64_t>(t);
    return e;
}

// The page in the user's home, with a trash of its own.
class LogsPageHold : public ::testing::Test {
protected:
    void SetUp() override {
        page.resize(800, 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    void TearDown() override {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.undo_busy(); }, 30000));
    }

    std::string p(const std::string& name) const { return common::to_utf8(home / name); }
    void add(double t, const std::string& name) {
        journal::event_buffer().add_event(created_event(t, p(name)), false);
    }
    QString row_path(int row) const { return table->item(row, 3)->text(); }
    void select_row(int row) {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void pointer(QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(table->viewport(), &event);
    }
    // The page looks at the buffer once a second.
    bool wait_new_line(const QString& text) {
        return QTest::qWaitFor([&] { return new_rows->isVisible() && new_rows->text() == text; }, 10000);
    }

    test::TempDir home;
    test::ScopedEnv home_env{"HOME", common::to_utf8(home.path())};
    test::ScopedEnv data_env{"XDG_DATA_HOME", common::to_utf8(home / ".local" / "share")};
    LogsPage page{nullptr, nullptr};
    QTableWidget* table = page.findChild<QTableWidget*>("logTable");
    QPushButton* new_rows = page.findChild<QPushButton*>("newRowsButton");
};

TEST_F(LogsPageHold, AnEventBetweenSelectionAndUndoLeavesTheSelectedRowTheOneUndone) {
    home.write("report.txt", "kept work");
    home.write("desk_pic.jpg", "a picture");
    add(10, "report.txt");
    page.on_show();
    select_row(0);
    // A newer event arrives after the look and before the click: it would come on top.
    add(20, "desk_pic.jpg");
    ASSERT_TRUE(wait_new_line("1 new"));
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(row_path(0), QString::fromStdString(p("report.txt")));
    dialogs::ScopedResponder responder;
    page.findChild<QPushButton*>("undoButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.undo_busy(); }, 30000));
    EXPECT_TRUE(responder.requests().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(home / "report.txt"));
    EXPECT_TRUE(std::filesystem::exists(home / "desk_pic.jpg"));
    EXPECT_EQ(page.findChild<QLabel*>("undoStatus")->text(), "Moved to the trash: report.txt");
    // The undo's reload shows the new row and ends the count.
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(new_rows->isVisible());
}

TEST_F(LogsPageHold, RowsStayStillUnderThePointerAndMoveOnOnceItLeaves) {
    add(10, "a.txt");
    page.on_show();
    pointer(QEvent::Enter);
    add(20, "b.txt");
    add(30, "c.txt");
    ASSERT_TRUE(wait_new_line("2 new"));
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(page.rows_held());
    pointer(QEvent::Leave);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 3; }, 10000));
    EXPECT_EQ(row_path(0), QString::fromStdString(p("c.txt")));
    EXPECT_FALSE(new_rows->isVisible());
}

TEST_F(LogsPageHold, TheNewLineShowsTheNewRowsWhereverTheyFall) {
    for (int i = 0; i < 40; ++i)
        add(100 + i, "file" + std::to_string(i) + ".txt");
    page.on_show();
    select_row(0);
    // Ordered by the time of change, an event about an older change lands at the bottom.
    add(1, "late_news.txt");
    ASSERT_TRUE(wait_new_line("1 new"));
    table->scrollToTop();
    new_rows->click();
    EXPECT_EQ(table->rowCount(), 41);
    EXPECT_FALSE(table->selectionModel()->hasSelection());
    EXPECT_FALSE(new_rows->isVisible());
    const int last = table->rowCount() - 1;
    ASSERT_EQ(row_path(last), QString::fromStdString(p("late_news.txt")));
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualItemRect(table->item(last, 0))));
}

} // namespace
} // namespace tessaly
