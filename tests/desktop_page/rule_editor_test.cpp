/*
 * Drives the rule dialog through its widgets, which are looked up by object name, filled and
 * clicked, then checks the rule it holds, its result code and the message boxes it asked for. A
 * parameterised suite blanks one field at a time to cover refusals, and two further tests cover a
 * complete save and the folder button. The responder collects the boxes, so it has to exist before
 * the click that raises them.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "main/shell/Dialogs.hpp"
#include "main/automation/RuleEditorDialog.hpp"

namespace tessaly {
namespace {

using config::Json;

const QStringList criteria{"Name", "Extension", "Size", "Date Created"};

struct Fields {
    QString criterion, op, value, destination;
};

// An empty criterion or op leaves its combo box blank: findText("") matches no entry and returns
// -1, and setCurrentIndex(-1) clears the choice. A misspelt text would do the same silently, so
// the texts must match the offered entries exactly.
void fill(RuleEditorDialog& dialog, const Fields& f) {
    dialog.findChild<QComboBox*>("criterionCombo")
        ->setCurrentIndex(dialog.findChild<QComboBox*>("criterionCombo")->findText(f.criterion));
    dialog.findChild<QComboBox*>("operatorCombo")
        ->setCurrentIndex(dialog.findChild<QComboBox*>("operatorCombo")->findText(f.op));
    dialog.findChild<QLineEdit*>("valueEdit")->setText(f.value);
    // This box is editable, so free text such as "Work", which is not among the offered groups,
    // can be entered.
    dialog.findChild<QComboBox*>("destinationCombo")->setEditText(f.destination);
}

QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list.append(box->itemText(i));
    return list;
}

TEST(RuleEditorDialog, OffersTheChoicesWithNothingPreselected) {
    RuleEditorDialog dialog(nullptr, {"Group 1", "Group 2"}, criteria);
    EXPECT_EQ(dialog.windowTitle(), "Rule Editor");
    const auto* criterion = dialog.findChild<QComboBox*>("criterionCombo");
    const auto* op = dialog.findChild<QComboBox*>("operatorCombo");
    const auto* destination = dialog.findChild<QComboBox*>("destinationCombo");
    EXPECT_EQ(items(criterion), criteria);
    EXPECT_EQ(items(op), (QStringList{"equals", "contains", "greater than", "less than"}));
    EXPECT_EQ(items(destination), (QStringList{"Group 1", "Group 2"}));
    EXPECT_FALSE(criterion->isEditable());
    EXPECT_FALSE(op->isEditable());
    EXPECT_TRUE(destination->isEditable());
    // For the two boxes that cannot be edited, an empty text means that no entry is current. Qt
    // would otherwise select the first entry as the list is filled.
    for (const auto* box : {criterion, op, destination})
        EXPECT_EQ(box->currentText(), "");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("valueEdit")->text(), "");
}

class IncompleteRule : public ::testing::TestWithParam<Fields> {};

TEST_P(IncompleteRule, IsRefusedAndTheDialogStaysOpen) {
    RuleEditorDialog dialog(nullptr, {"Group 1"}, criteria);
    fill(dialog, GetParam());
    dialogs::ScopedResponder responder;
    dialog.findChild<QPushButton*>("saveRuleButton")->click();
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::Warning);
    EXPECT_EQ(responder.requests()[0].title, "Incomplete Rule");
    EXPECT_EQ(responder.requests()[0].text, "Please fill in all four fields.");
    // A refusal has to leave neither a rule nor an accepted result, since a caller may look at
    // either of them.
    EXPECT_FALSE(dialog.rule().has_value());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(EachFieldEmpty, IncompleteRule,
                         ::testing::Values(Fields{"", "equals", "a", "Group 1"},
                                           Fields{"Name", "", "a", "Group 1"},
                                           Fields{"Name", "equals", "", "Group 1"},
                                           Fields{"Name", "equals", "a", ""}));

TEST(RuleEditorDialog, SavesTheFieldsAsTypedInOrder) {
    RuleEditorDialog dialog(nullptr, {"Group 1"}, criteria);
    fill(dialog, {"Date Created", "contains", " 2024-05", "Work"}); // neither trimmed nor checked
    dialogs::ScopedResponder responder;
    dialog.findChild<QPushButton*>("saveRuleButton")->click();
    EXPECT_TRUE(responder.requests().isEmpty());
    ASSERT_TRUE(dialog.rule().has_value());
    // Comparing the dumped text also fixes the order of the members, and the space in front of
    // 2024-05 shows that the value is kept as typed.
    EXPECT_EQ(
        dialog.rule()->dump(),
        R"({"criterion":"Date Created","operator":"contains","value":" 2024-05","destination":"Work"})");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(RuleEditorDialog, BrowsePutsTheChosenFolderIntoTheDestination) {
    RuleEditorDialog dialog(nullptr, {"Group 1"}, criteria);
    auto* destination = dialog.findChild<QComboBox*>("destinationCombo");
    // Captured by reference, so that the reset further down changes what the same responder
    // answers to the second click.
    std::optional<QString> chosen = QString("/home/me/Архів");
    dialogs::ScopedResponder responder([&](const dialogs::Request&) {
        dialogs::Answer answer;
        answer.text = chosen;
        return answer;
    });
    dialog.findChild<QPushButton*>("browseButton")->click();
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests()[0].kind, dialogs::Kind::ChooseFolder);
    EXPECT_EQ(destination->currentText(), "/home/me/Архів");

    chosen.reset(); // a cancelled chooser leaves the field alone
    dialog.findChild<QPushButton*>("browseButton")->click();
    EXPECT_EQ(destination->currentText(), "/home/me/Архів");
}

} // namespace
} // namespace tessaly
