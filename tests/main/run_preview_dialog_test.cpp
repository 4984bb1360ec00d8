/*
 * Builds RunPreviewDialog from a summary text and tab-separated rows, then measures the widgets it
 * lays out. One group of tests compares the dialog with its parent window at several sizes, one
 * test checks column widths and wrapped rows, and two check how the summary is split around
 * caution lines. Parts are found by object name, so those names are a contract between the dialog
 * and these tests. Text limits are derived from the table's font metrics, so they follow whatever
 * font is in use.
 */
#include "main/shell/RunPreviewDialog.hpp"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Long enough to need two lines or more in the last column of an 800-pixel window; the wrapping
// test depends on that.
const QString LONG_WHY =
    QStringLiteral("group \"Everything remaining\": the catch-all group takes every remaining "
                   "file that no earlier group took, so it goes to the folder of that group");

// A row has four fields parted by tabs: action, source, destination and reason. A file that stays
// has an empty destination, and its two adjoining tabs keep the reason in the fourth field. The
// order matters too: the wrapping test takes row 0 for the long reason and row 1 for a short one.
QStringList sample_rows() {
    return {
        QStringLiteral("move\t/home/alex/Pictures/Inbox/Paris evening.jpg\t/home/alex/Pictures/Inbox/Photos/"
                       "2026/Paris evening.jpg\t") +
            LONG_WHY,
        QStringLiteral("move\t/home/alex/Pictures/Inbox/a.mp3\t/home/alex/Pictures/Inbox/Music/a.mp3\tgroup "
                       "\"Music\""),
        QStringLiteral("stays\t/home/alex/Pictures/Inbox/notes.txt\t\tno group takes it"),
    };
}

// The window the dialog belongs to, at the size the user gave it.
struct Window {
    // The size is set before any dialog is built on the window, since the dialog takes its own
    // size from it.
    explicit Window(QSize size) {
        widget.resize(size);
        widget.show();
    }
    QWidget widget;
};

class RunPreviewDialogSize : public ::testing::TestWithParam<QSize> {};

TEST_P(RunPreviewDialogSize, FitsItsWindowAndCanBeResized) {
    Window window(GetParam());
    RunPreviewDialog dialog(&window.widget, "Preview", "21 files would move", sample_rows(), "Start");
    // The dialog is never shown in this test, so these are the sizes its constructor alone gives
    // it.
    EXPECT_LE(dialog.width(), GetParam().width());
    EXPECT_LE(dialog.height(), GetParam().height());
    // Most of the window, so that a larger window gives a larger list.
    EXPECT_GE(dialog.width(), GetParam().width() * 8 / 10);
    // Multiplying first keeps the integer division useful, as 8 / 10 alone is 0. For the 800 x 500
    // window the dialog must be at least 640 x 400.
    EXPECT_GE(dialog.height(), GetParam().height() * 8 / 10);
    // Equal minimum and maximum sizes would make a fixed dialog, whatever its size grip says.
    EXPECT_NE(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.isSizeGripEnabled());
}

INSTANTIATE_TEST_SUITE_P(Windows, RunPreviewDialogSize,
                         ::testing::Values(QSize(800, 500), QSize(1000, 600), QSize(1600, 1000)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             // Gives names such as 800x500; GoogleTest accepts only letters,
                             // digits and underscores here, so the sides are joined by an "x".
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

TEST(RunPreviewDialog, ColumnsFitTheirContentAndWhyWrapsInTheRest) {
    Window window(QSize(800, 500));
    RunPreviewDialog dialog(&window.widget, "Preview", "3 files", sample_rows(), "Start");
    dialog.show();
    auto* table = dialog.findChild<QTreeWidget*>("previewTable");
    ASSERT_NE(table, nullptr);
    // Column widths and row heights are settled once the dialog is laid out and on screen, so
    // nothing is measured before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QFontMetrics metrics(table->font());
    // "Action" holds "move" and "stays": far less than the old 150 pixels.
    EXPECT_LT(table->columnWidth(0), metrics.horizontalAdvance("Action") + 40);
    const int why = table->header()->sectionSize(3);
    EXPECT_GE(why, table->viewport()->width() / 4);
    // The last column ends exactly at the viewport's right edge: no gap is left, and nothing has
    // to be scrolled sideways.
    EXPECT_EQ(table->header()->sectionPosition(3) + why, table->viewport()->width());
    // The long reason is wrapped onto more lines, whole; the short one keeps one line.
    const int tall = table->visualItemRect(table->topLevelItem(0)).height();
    const int short_row = table->visualItemRect(table->topLevelItem(1)).height();
    // Both limits are two line spacings: at 16 pixels a line, the wrapped row needs 32 or more and
    // the short one must stay below 32.
    EXPECT_GE(tall, 2 * metrics.lineSpacing());
    EXPECT_LT(short_row, 2 * metrics.lineSpacing());
    // At a wider window the paths get their whole width and the reason fewer lines.
    dialog.resize(1600, 900);
    // Runs the event loop for a moment so that the resize reaches the columns and the rows are
    // wrapped anew.
    QTest::qWait(50);
    EXPECT_LT(table->visualItemRect(table->topLevelItem(0)).height(), tall);
    EXPECT_GE(table->columnWidth(1), metrics.horizontalAdvance(table->topLevelItem(0)->text(1)));
}

TEST(RunPreviewDialog, CautionsStandApartAboveTheTotals) {
    // The line before the caution becomes the heading, the "Caution:" line goes into the frame,
    // and the two lines after it stay together as the totals.
    RunPreviewDialog dialog(nullptr, "Undo last run",
                            "Run 4 is taken back.\nCaution: 2 files were changed since the run\n"
                            "21 would go back\n3 are left alone",
                            sample_rows(), "Undo");
    dialog.show();
    auto* cautions = dialog.findChild<QFrame*>("previewCautions");
    ASSERT_NE(cautions, nullptr);
    auto* caution_text = cautions->findChild<QLabel*>("previewCautionText");
    auto* icon = cautions->findChild<QLabel*>("previewCautionIcon");
    auto* heading = dialog.findChild<QLabel*>("previewHeading");
    auto* totals = dialog.findChild<QLabel*>("previewSummary");
    ASSERT_TRUE(caution_text && icon && heading && totals);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(caution_text->text(), "Caution: 2 files were changed since the run");
    EXPECT_EQ(heading->text(), "Run 4 is taken back.");
    EXPECT_EQ(totals->text(), "21 would go back\n3 are left alone");
    // geometry() is relative to the parent, so these comparisons mean something only while
    // heading, cautions and totals lie directly in the same widget.
    EXPECT_LT(heading->geometry().bottom(), cautions->geometry().top());
    EXPECT_LT(cautions->geometry().bottom(), totals->geometry().top());
}

TEST(RunPreviewDialog, WithoutCautionsTheSummaryIsOneBlock) {
    // The first line looks like a heading, but without a caution line nothing is split off and the
    // whole text stays in the summary label.
    RunPreviewDialog dialog(nullptr, "Preview", "Heading\n21 would move", sample_rows(), QString());
    EXPECT_EQ(dialog.findChild<QFrame*>("previewCautions"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>("previewHeading"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>("previewSummary")->text(), "Heading\n21 would move");
}

} // namespace
} // namespace tessaly
