// The table the live log and the history share: its columns, the rows it is filled with and the
// order the chosen rows come back in.
#include "main/JournalTable.hpp"

#include <QHeaderView>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/widget_test.hpp"

namespace tessaly {
namespace {

// Checks the table that journal_table builds, on a three-column fixture shared by the tests. One
// test looks at the set-up that make gives it, one at what a single filled row stores, and one at
// how the selection is read back and cleared. The filling tests call reset_rows for the number of
// rows first and then set_row for a row by its index. Each table is a child of a QWidget on the
// test's stack, which frees it at the end.
QTableWidget* three_column_table(QWidget& parent) {
    return journal_table::make(&parent, "someTable", {{"#", 40}, {"Status", 90}, {"Source Path", 200, true}});
}

TEST(JournalTable, HasTheColumnsAskedForAndChoosesWholeRowsWithoutEditing) {
    QWidget parent;
    auto* table = three_column_table(parent);
    EXPECT_EQ(table->objectName(), QStringLiteral("someTable"));
    ASSERT_EQ(table->columnCount(), 3);
    struct Expected {
        const char* header;
        int width;
        QHeaderView::ResizeMode mode;
    };
    const Expected columns[] = {
        {"#", 40, QHeaderView::Fixed}, {"Status", 90, QHeaderView::Fixed}, {"Source Path", 200, QHeaderView::Stretch}};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), QString::fromLatin1(columns[c].header));
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(c), columns[c].mode);
        // The width is compared for the fixed columns alone: a stretched section takes the room
        // left in the view, so its 200 need not survive.
        if (columns[c].mode == QHeaderView::Fixed) {
            EXPECT_EQ(table->columnWidth(c), columns[c].width);
        }
    }
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(table->verticalHeader()->isHidden());
}

TEST(JournalTable, ARowKeepsItsIdInTheFirstCellAndShowsWholePathsAsTooltips) {
    QWidget parent;
    auto* table = three_column_table(parent);
    journal_table::reset_rows(table, 2);
    // The id 42 goes into Qt::UserRole of the first cell, apart from the "7" shown there. Row 1 is
    // filled and not row 0, so a row index that is ignored would show.
    journal_table::set_row(table, 1, QVariant::fromValue<qulonglong>(42),
                           {QStringLiteral("7"), QStringLiteral("Moved"), QStringLiteral("/a/very/long/path.txt")});
    ASSERT_NE(table->item(1, 0), nullptr);
    EXPECT_EQ(table->item(1, 0)->data(Qt::UserRole).toULongLong(), 42u);
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("Moved"));
    EXPECT_EQ(table->item(1, 2)->text(), QStringLiteral("/a/very/long/path.txt"));
    EXPECT_EQ(table->item(1, 2)->toolTip(), QStringLiteral("/a/very/long/path.txt"));
    EXPECT_TRUE(table->item(1, 0)->toolTip().isEmpty()) << "only a path column has a tooltip";
    EXPECT_TRUE(table->item(1, 1)->toolTip().isEmpty());
    EXPECT_EQ(table->item(0, 0), nullptr) << "the other row is left empty";
}

TEST(JournalTable, TheChosenRowsComeBackTopFirstAndANewFillingChoosesNone) {
    QWidget parent;
    auto* table = three_column_table(parent);
    journal_table::reset_rows(table, 5);
    for (int r = 0; r < 5; ++r)
        journal_table::set_row(table, r, r, {QString::number(r), QString(), QString()});
    // Chosen bottom first, as a user clicking with Ctrl may.
    for (const int r : {3, 0, 4})
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(journal_table::selected_rows(table), (std::vector<int>{0, 3, 4}));

    // The row count stays at 5, so the old choice of 0, 3 and 4 would still name valid rows; the
    // new filling itself has to drop it.
    journal_table::reset_rows(table, 5);
    EXPECT_TRUE(journal_table::selected_rows(table).empty());
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->item(0, 0), nullptr) << "the old rows are gone";
}

} // namespace
} // namespace tessaly
