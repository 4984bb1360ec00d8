// Return pressed in a box of the group editor saves the group; it never opens the folder chooser.
#include "main/sorting/GroupEditorDialog.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "main/shell/ReturnActivatesButtons.hpp"
#include "tests/sorting/page_test_support.hpp"

namespace tessaly {
namespace {

struct ReturnCase {
    const char* label;
    const char* field; // the criterion's field; its value box is `box`
    const char* box;
    const char* typed;
};

// Runs once for each kind of plain text box, since the boxes of different fields have different
// object names.
class ReturnInAValueBox : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ReturnInAValueBox, SavesTheGroupWithoutAskingForAFolder) {
    const ReturnCase& c = GetParam();
    test::Answers answers;
    GroupEditorDialog d(nullptr, {"Photos"}, nullptr, std::nullopt, std::nullopt);
    d.show();
    d.activateWindow();
    // Keyboard focus needs an active window; without it the focus wait further down would fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.findChild<QLineEdit*>("nameEdit")->setText("G");
    // Name and destination are filled because Save refuses a group that lacks either.
    d.findChild<QComboBox*>("destinationCombo")->setCurrentText("/out");
    auto* row = d.criteria_rows().front().get();
    // The field decides which inputs the row holds, so the value box is looked up only after this
    // change.
    row->field->setCurrentIndex(row->field->findText(c.field));
    auto* box = row->value_area->findChild<QLineEdit*>(c.box);
    ASSERT_NE(box, nullptr) << c.box;
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
    QTest::keyClicks(box, c.typed);
    QTest::keyClick(box, Qt::Key_Return);
    // A Return that reached the browse button would leave a folder request here, even if the group
    // had been saved as well.
    for (const auto& request : answers.requests())
        EXPECT_NE(request.kind, dialogs::Kind::ChooseFolder) << request.title.toStdString();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.group_result().has_value());
    EXPECT_EQ((*d.group_result())["name"], "G");
}

INSTANTIATE_TEST_SUITE_P(Boxes, ReturnInAValueBox,
                         ::testing::Values(ReturnCase{"NameText", "Name", "valueEdit", "holiday"},
                                           ReturnCase{"SizeNumber", "Size", "sizeNumber", "12"}),
                         [](const auto& info) { return std::string(info.param.label); });

// With the program's key handling, a focused button takes Return.
TEST(GroupEditorKeys, ReturnOnTheFocusedBrowseButtonStillBrowses) {
    // Declared before the dialog, so it outlives it. Qt drops the filter from the application when
    // this object is destroyed.
    ReturnActivatesButtons keys;
    QCoreApplication::instance()->installEventFilter(&keys);
    test::Answers answers;
    // An empty answer cancels the chooser; the test needs to know only that it was opened.
    answers.text("Select Destination Folder", std::nullopt);
    GroupEditorDialog d(nullptr, {"Photos"}, nullptr, std::nullopt, std::nullopt);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    auto* browse = d.findChild<QPushButton*>("browseButton");
    browse->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browse->hasFocus(); }));
    QTest::keyClick(browse, Qt::Key_Return);
    ASSERT_FALSE(answers.requests().isEmpty());
    EXPECT_EQ(answers.requests().back().kind, dialogs::Kind::ChooseFolder);
    // Return was spent on the button, so it must not have accepted the dialog too.
    EXPECT_NE(d.result(), QDialog::Accepted);
}

} // namespace
} // namespace tessaly
