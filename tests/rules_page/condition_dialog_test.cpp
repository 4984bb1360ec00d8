/*
 * Drives the condition tree dialog through its widgets, found by object name, with leaves typed as
 * JSON into one line edit. An edit passes from the selected tree item into the tree the dialog
 * holds, then to the reason label, the OK button and, where a folder was given, a count that
 * arrives later through the event loop. Which item is selected decides where a new condition or
 * group goes, so the tests set the selection before they click. The last test checks that the
 * group editor carries a tree along untouched.
 */
#include "main/shell/ConditionTreeDialog.hpp"
#include "main/sorting/GroupEditorDialog.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;

// Reports a missing widget by name and then returns null. EXPECT is used because the fatal ASSERT
// macros need a function returning void.
template <class T> T* child(QWidget& dialog, const char* name) {
    auto* found = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Types into the leaf editor as a person would, so that its edit signal fires.
void retype(QLineEdit* edit, const QString& text) {
    // The text goes in key by key, so the dialog also sees half-typed JSON on the way; tests look
    // at the state after the last key.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

TEST(ConditionTreeDialog, CountsTheMatchingFilesOfTheFolderAsTheUserEdits) {
    test::TempDir dir;
    for (const char* name : {"draft-a.pdf", "report.pdf", "b.pdf", "notes.txt"})
        dir.write(std::string("watched/") + name, "x");
    // Inside the raw string `\\.` is JSON escaping, so the pattern itself is `\.pdf$`. It fits
    // three of the four files.
    ConditionTreeDialog dialog(nullptr, Json::parse(R"J({"all": [{"name_matches": "\\.pdf$"}]})J"),
                               common::to_utf8(dir / "watched"), automation::automation_leaves());
    auto* count = child<QLabel>(dialog, "countLabel");
    // qWaitFor keeps the event loop running while it waits, which lets the finished count reach
    // the label.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return count->text() == "matches 3 of 4 files in this folder"; }, 15000))
        << count->text().toStdString();

    // A second condition in the same group narrows the count.
    auto* tree = child<QTreeWidget>(dialog, "conditionTree");
    // The top item is the root group; with it selected, the new condition is added inside that
    // group.
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::mouseClick(child<QPushButton>(dialog, "addConditionButton"), Qt::LeftButton);
    // Both conditions must now hold, and draft-a.pdf is the one file with that start and that
    // ending.
    retype(child<QLineEdit>(dialog, "leafEdit"), R"({"name_matches": "^draft"})");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return count->text() == "matches 1 of 4 files in this folder"; }, 15000))
        << count->text().toStdString();

    // Switching the group to "none" counts the others.
    tree->setCurrentItem(tree->topLevelItem(0));
    auto* kind = child<QComboBox>(dialog, "groupKind");
    // Setting the index from code does not emit `activated`, the signal of a user's choice, so it
    // is emitted by hand below.
    kind->setCurrentIndex(2);
    Q_EMIT kind->activated(2);
    // "none" keeps files that fit neither pattern: notes.txt alone, hence 1 of 4.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return count->text() == "matches 1 of 4 files in this folder"; }, 15000));
    EXPECT_EQ(dialog.tree(),
              Json::parse(R"J({"none": [{"name_matches": "\\.pdf$"}, {"name_matches": "^draft"}]})J"));
}

TEST(ConditionTreeDialog, RefusesAnInvalidTreeWithTheReasonInPlace) {
    ConditionTreeDialog dialog(nullptr, Json::parse(R"J({"all": [{"size": {"min": "1 MB"}}]})J"), {},
                               automation::automation_leaves());
    auto* tree = child<QTreeWidget>(dialog, "conditionTree");
    auto* reason = child<QLabel>(dialog, "reasonLabel");
    auto* ok = child<QPushButton>(dialog, "okButton");
    auto* edit = child<QLineEdit>(dialog, "leafEdit");
    // The cases edit this first leaf of the group, which the messages call all[1] because they
    // count from 1.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    const struct {
        const char* typed;
        const char* reason;
    } cases[] = {
        {R"({"name_matches": "([a-z"})", "all[1]: the pattern ([a-z is not a valid regular expression"},
        {R"({"size": {"min": "5 MB", "max": "1 MB"}})",
         "all[1]: the smallest size is larger than the largest"},
        {R"({"size": {"min": "5 parsecs"}})", "is not a number of B, KB, MB or GB"},
        {R"({"date": "modified", "between": ["2024-02-01", "2024-01-01"]})",
         "the first date is after the second"},
        {R"(not json)", "all[1]: a condition is an object"},
    };
    for (const auto& c : cases) {
        // Replaces the text of the case before, so one dialog serves all cases and each refusal
        // must give way to the next.
        retype(edit, QString::fromUtf8(c.typed));
        // A substring is enough, so a case may leave out the path or the start of the message.
        EXPECT_NE(reason->text().toStdString().find(c.reason), std::string::npos)
            << c.typed << " showed: " << reason->text().toStdString();
        EXPECT_FALSE(ok->isEnabled()) << c.typed;
    }
    // After the refusals a valid leaf must clear the reason and enable OK again, with nothing of
    // the bad entries left behind.
    retype(edit, R"({"name_matches": "^draft"})");
    EXPECT_TRUE(reason->text().isEmpty());
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    // Must stop here on failure, since the next line dereferences the result.
    ASSERT_TRUE(dialog.result());
    EXPECT_EQ(*dialog.result(), Json::parse(R"J({"all": [{"name_matches": "^draft"}]})J"));
}

TEST(ConditionTreeDialog, AddsGroupsAndReordersWhatItHolds) {
    ConditionTreeDialog dialog(nullptr,
                               Json::parse(R"J({"all": [{"name_matches": "a"}, {"name_matches": "b"}]})J"),
                               {}, automation::automation_leaves());
    auto* tree = child<QTreeWidget>(dialog, "conditionTree");
    // This pointer to the root group is used to the end of the test, while its children are moved,
    // added and removed.
    QTreeWidgetItem* top = tree->topLevelItem(0);
    // Selects "b", so that moving it up gives the order b, a.
    tree->setCurrentItem(top->child(1));
    QTest::mouseClick(child<QPushButton>(dialog, "upButton"), Qt::LeftButton);
    // After the move the selection is a leaf; the root is selected again so that the new group
    // goes in at its level.
    tree->setCurrentItem(top);
    QTest::mouseClick(child<QPushButton>(dialog, "addGroupButton"), Qt::LeftButton); // selects the new group
    QTest::mouseClick(child<QPushButton>(dialog, "addConditionButton"), Qt::LeftButton);
    retype(child<QLineEdit>(dialog, "leafEdit"), R"({"size": {"max": 10}})");
    EXPECT_EQ(dialog.tree(), Json::parse(R"J({"all": [{"name_matches": "b"}, {"name_matches": "a"},
                                                      {"any": [{"size": {"max": 10}}]}]})J"));
    // The first child is "b" since the move, so removing it leaves "a" and the new group.
    tree->setCurrentItem(top->child(0));
    QTest::mouseClick(child<QPushButton>(dialog, "removeButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.tree(),
              Json::parse(R"J({"all": [{"name_matches": "a"}, {"any": [{"size": {"max": 10}}]}]})J"));
}

TEST(GroupEditorDialog, KeepsTheGroupsConditionTreeThroughAnEdit) {
    // The tree mixes a sorting criterion with a date leaf, two forms that both have to survive.
    const Json group = Json::parse(R"J({"name": "Old", "destination": "/out/old", "criteria": [],
        "conditions": {"any": [{"field": "Extension", "operator": "equals", "value": ".pdf"},
                               {"date": "modified", "not_within_last": "30 days"}]}})J");
    GroupEditorDialog dialog(nullptr, {}, nullptr, group, std::nullopt);
    auto* name = child<QLineEdit>(dialog, "nameEdit");
    // Only the name is changed and the tree is not opened, so the conditions must pass through
    // Save as they came in.
    name->setText("Older");
    QTest::mouseClick(child<QPushButton>(dialog, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(dialog.group_result());
    EXPECT_EQ((*dialog.group_result())["name"], "Older");
    EXPECT_EQ((*dialog.group_result())["conditions"], group["conditions"]);
}

} // namespace
} // namespace tessaly
