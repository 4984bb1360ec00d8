/*
 * Drives the condition tree dialog through its drop-downs, fields and drag and drop, without typed
 * JSON in most tests, and compares the tree that OK returns. Input goes to the selected leaf, so a
 * test selects an item, picks the leaf's kind and then fills in the fields of that kind. The file
 * count runs apart from the window, which is why tests wait for its label and one holds a count
 * back to show that editing goes on. The last test reaches the dialog through the group editor,
 * where it is modal and has to be answered from a timer.
 */
#include "main/ConditionTreeDialog.hpp"
#include "main/GroupEditorDialog.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>

#include <gtest/gtest.h>

#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/sorting/group_condition.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
using config::Json;

// Returns null after naming the missing widget in the failure; a fatal ASSERT cannot be used in a
// function that returns a value.
template <class T> T* find_in(QWidget& dialog, const char* name) {
    auto* found = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Picks an entry of a drop-down as a person would: the choice and its signal.
void pick(QComboBox* box, const QString& text) {
    // findText gives -1 when no entry fits, so a renamed entry fails here with its text instead of
    // clearing the box.
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    // This call alone does not emit `activated`, which Qt keeps for choices made by the user.
    box->setCurrentIndex(at);
    Q_EMIT box->activated(at);
}

void type_into(QLineEdit* edit, const QString& text) {
    // Selecting and deleting first clears what the field held, so the new text is not added to a
    // default or to an earlier entry.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A thin handle that does not own the dialog. `dialog` must stay declared before `tree`, whose
// initializer searches it.
struct Editor {
    explicit Editor(ConditionTreeDialog& d) : dialog(d) {}
    ConditionTreeDialog& dialog;
    QTreeWidget* tree = find_in<QTreeWidget>(dialog, "conditionTree");
    // Looks the button up at the time of the click and keeps no pointer to it.
    void click(const char* button) {
        QTest::mouseClick(find_in<QPushButton>(dialog, button), Qt::LeftButton);
    }
    void select_top() { tree->setCurrentItem(tree->topLevelItem(0)); }
    // Changes the kind of the leaf that is selected, so a leaf has to be selected or just added
    // before this is called.
    void kind(const char* label) { pick(find_in<QComboBox>(dialog, "leafKind"), QString::fromUtf8(label)); }
    void pattern(const char* text) {
        type_into(find_in<QLineEdit>(dialog, "patternEdit"), QString::fromUtf8(text));
    }
};

TEST(ConditionWidgets, BuildTheExampleRuleWithoutTypingAnyJson) {
    // The braces build the object {"all": []}, an empty root group. Tests that pass the fifth
    // argument work with leaf widgets; those that leave it out type JSON into "leafEdit".
    ConditionTreeDialog dialog(nullptr, Json{{"all", Json::array()}}, {}, automation::automation_leaves(),
                               automation::automation_criterion());
    Editor e(dialog);

    // "PDF or DOCX"
    e.select_top();
    e.click("addGroupButton"); // a new "any of" group, selected
    e.click("addConditionButton");
    e.kind("Rule criterion");
    // The kind is chosen first, then the fields that belong to it are filled in.
    pick(find_in<QComboBox>(dialog, "toolFieldBox"), "Extension");
    pick(find_in<QComboBox>(dialog, "toolOperatorBox"), "equals");
    type_into(find_in<QLineEdit>(dialog, "toolValueEdit"), "pdf");
    e.click("addConditionButton"); // beside the selected leaf
    e.kind("Name matches");
    // The C++ literal stands for the pattern `\.docx$`; the backslash is doubled again in the JSON
    // expected below.
    e.pattern("\\.docx$");
    QTest::mouseClick(find_in<QCheckBox>(dialog, "ignoreCaseBox"), Qt::LeftButton);

    // "larger than 5 MB"
    e.select_top();
    // Without going back to the root first, the new leaf would join the "any" group, where the
    // last selection was.
    e.click("addConditionButton");
    e.kind("Size between");
    // Number and unit are joined to "5 MB". The upper field stays empty, and the result
    // accordingly has no "max" key.
    type_into(find_in<QLineEdit>(dialog, "sizeMinEdit"), "5");
    pick(find_in<QComboBox>(dialog, "sizeMinUnit"), "MB");

    // "not modified in the last 30 days"
    e.click("addConditionButton");
    // The size leaf was selected when the button was clicked, so this leaf lands beside it in the
    // root group.
    e.kind("Date");
    pick(find_in<QComboBox>(dialog, "dateField"), "modified");
    pick(find_in<QComboBox>(dialog, "dateMode"), "not within the last");
    // Together with the unit this becomes the period "30 days".
    find_in<QSpinBox>(dialog, "periodSpin")->setValue(30);
    pick(find_in<QComboBox>(dialog, "periodUnit"), "days");

    // "name not matching ^draft"
    e.select_top();
    e.click("addGroupButton");
    // The new group starts as "any of" and is still selected, so its kind can be changed before it
    // gets a condition.
    pick(find_in<QComboBox>(dialog, "groupKind"), "none of");
    e.click("addConditionButton");
    e.kind("Name matches");
    e.pattern("^draft");

    auto* ok = find_in<QPushButton>(dialog, "okButton");
    ASSERT_TRUE(ok->isEnabled()) << find_in<QLabel>(dialog, "reasonLabel")->text().toStdString();
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(dialog.result());
    // Comparing the dumps compares text, so key order counts along with the content: "criteria"
    // has to come before "Operation".
    EXPECT_EQ(dialog.result()->dump(), Json::parse(R"J({"all": [
  {"any": [{"criteria": "Extension", "Operation": "equals", "Value": "pdf"},
           {"name_matches": "\\.docx$", "ignore_case": true}]},
  {"size": {"min": "5 MB"}},
  {"date": "modified", "not_within_last": "30 days"},
  {"none": [{"name_matches": "^draft"}]}]})J")
                                           .dump());
    // The tree shows each leaf in words, not as JSON.
    EXPECT_EQ(e.tree->topLevelItem(0)->child(1)->text(0).toStdString(), "size at least 5 MB");
}

TEST(ConditionWidgets, RefuseWhatCannotBeReadBesideTheInputsAndKeepOkOff) {
    // `enter` makes the bad input in a dialog whose first leaf is already selected; `reason` is
    // the text expected in both labels.
    const struct {
        const char* name;
        std::function<void(ConditionTreeDialog&)> enter;
        const char* reason;
    } cases[] = {
        {"bad pattern",
         [](ConditionTreeDialog& d) {
             // A temporary Editor is enough for one step, since it holds nothing but a reference
             // and a pointer.
             Editor(d).kind("Name matches");
             Editor(d).pattern("([a-z");
         },
         "the pattern ([a-z is not a valid regular expression"},
        {"inverted size range",
         [](ConditionTreeDialog& d) {
             Editor(d).kind("Size between");
             // No unit is picked, so both numbers use the unit already set in their boxes: at
             // least 5, at most 1.
             type_into(find_in<QLineEdit>(d, "sizeMinEdit"), "5");
             type_into(find_in<QLineEdit>(d, "sizeMaxEdit"), "1");
         },
         "the smallest size is larger than the largest"},
        {"size that is no number",
         [](ConditionTreeDialog& d) {
             Editor(d).kind("Size between");
             // The unit is joined on before the size is read, which is why the message speaks of
             // "five MB".
             type_into(find_in<QLineEdit>(d, "sizeMinEdit"), "five");
         },
         "the size five MB is not a number of B, KB, MB or GB"},
        {"inverted dates",
         [](ConditionTreeDialog& d) {
             Editor(d).kind("Date");
             pick(find_in<QComboBox>(d, "dateMode"), "between");
             // 1 February as the start and 1 January as the end of the same year give a range that
             // runs backwards.
             find_in<QDateEdit>(d, "dateFrom")->setDate(QDate(2024, 2, 1));
             find_in<QDateEdit>(d, "dateUntil")->setDate(QDate(2024, 1, 1));
         },
         "the first date is after the second"},
        {"unknown media key",
         [](ConditionTreeDialog& d) {
             Editor(d).kind("Media key");
             // The key box is editable; typing into its line edit allows a key that is not in the
             // list, which `pick` could not enter.
             type_into(find_in<QComboBox>(d, "mediaKeyBox")->lineEdit(), "Bitrat");
         },
         "the media key \"Bitrat\" is none of the keys tessaly-cli info shows"},
    };
    for (const auto& c : cases) {
        // Each case gets a new dialog with a valid leaf, so a refusal can come only from what the
        // case enters.
        ConditionTreeDialog dialog(nullptr, Json::parse(R"J({"all": [{"name_matches": "x"}]})J"), {},
                                   automation::automation_leaves(), automation::automation_criterion());
        Editor e(dialog);
        // The leaf's fields act on the selection, so this has to come before `enter`.
        e.tree->setCurrentItem(e.tree->topLevelItem(0)->child(0));
        c.enter(dialog);
        const std::string in_place = find_in<QLabel>(dialog, "leafReasonLabel")->text().toStdString();
        EXPECT_NE(in_place.find(c.reason), std::string::npos) << c.name << " showed: " << in_place;
        const std::string below = find_in<QLabel>(dialog, "reasonLabel")->text().toStdString();
        // The label under the tree adds the position, all[1], while the one beside the inputs
        // needs none as the leaf is selected.
        EXPECT_NE(below.find(std::string("all[1]: ") + c.reason), std::string::npos)
            << c.name << ": " << below;
        auto* ok = find_in<QPushButton>(dialog, "okButton");
        EXPECT_FALSE(ok->isEnabled()) << c.name;
        // A disabled button ignores the click, so the dialog must still have no result.
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_FALSE(dialog.result()) << c.name;
    }
    // Mended, the leaf is taken again.
    ConditionTreeDialog dialog(nullptr, Json::parse(R"J({"all": [{"name_matches": "("}]})J"), {},
                               automation::automation_leaves(), automation::automation_criterion());
    Editor e(dialog);
    e.tree->setCurrentItem(e.tree->topLevelItem(0)->child(0));
    // The dialog opens even on a tree it cannot accept, with "(" as an unclosed group, and holds
    // OK back until it is mended.
    EXPECT_FALSE(find_in<QPushButton>(dialog, "okButton")->isEnabled());
    // The literal stands for `\(`, a plain parenthesis, which is a valid pattern.
    e.pattern("\\(");
    EXPECT_TRUE(find_in<QLabel>(dialog, "leafReasonLabel")->text().isEmpty());
    EXPECT_TRUE(find_in<QPushButton>(dialog, "okButton")->isEnabled());
}

// Moves `item` to `row` of `group` the way the view's internal move does it: the item's data
// travels as the view's drag data, the copy is dropped, the original removed.
void drag_to(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* group, int row) {
    QAbstractItemModel* model = tree->model();
    const QModelIndex source = tree->indexFromItem(item);
    // mimeData hands over ownership of the new object, so it is kept in a unique_ptr.
    std::unique_ptr<QMimeData> data(model->mimeData({source}));
    // The drop inserts a copy and shifts the rows. Dragging row 2 to row 0 pushes the original to
    // row 3; the persistent index follows it, where a plain index would remove the wrong row.
    const QPersistentModelIndex original(source);
    const QModelIndex target = tree->indexFromItem(group);
    // The model is called directly, past the view's own check, so whether the target takes drops
    // is checked here.
    ASSERT_TRUE(model->flags(target) & Qt::ItemIsDropEnabled);
    // `row` counts positions before the original is removed, while the copy and the original both
    // exist.
    ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, row, 0, target));
    model->removeRow(original.row(), original.parent());
}

TEST(ConditionWidgets, DraggingReordersTheSavedTreeAndRecounts) {
    test::TempDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "draft.pdf", "c.txt"})
        dir.write(std::string("watched/") + name, "x");
    ConditionTreeDialog dialog(
        nullptr, Json::parse(R"J({"all": [{"name_matches": "\\.pdf$"}, {"none": [{"name_matches": "^draft"}]},
                                                        {"size": {"max": "1 KB"}}]})J"),
        common::to_utf8(dir / "watched"), automation::automation_leaves(),
        automation::automation_criterion());
    Editor e(dialog);
    auto* count = find_in<QLabel>(dialog, "countLabel");
    // Three files end in .pdf and the "none" group takes away draft.pdf, leaving 2. One byte each
    // is far below the 1 KB limit.
    ASSERT_TRUE(test::wait_until([&] { return count->text() == "matches 2 of 4 files in this folder"; }))
        << count->text().toStdString();

    // The view moves items itself; leaves hold no drop and the top group stays in place.
    EXPECT_EQ(e.tree->dragDropMode(), QAbstractItemView::InternalMove);
    QTreeWidgetItem* top = e.tree->topLevelItem(0);
    EXPECT_FALSE(top->flags() & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(top->child(0)->flags() & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(top->child(0)->flags() & Qt::ItemIsDropEnabled);
    // With no drop at the root level, a drag cannot put a second item beside the top group.
    EXPECT_FALSE(e.tree->invisibleRootItem()->flags() & Qt::ItemIsDropEnabled);

    // The size leaf to the front, then "^draft" out of its "none" group into the top "all".
    drag_to(e.tree, top->child(2), top, 0);
    // After the first drag the order is size, pdf pattern, "none" group, so child 2 is that group
    // and row 3 is the end of the root.
    drag_to(e.tree, top->child(2)->child(0), top, 3);
    // "^draft" is now required where it was excluded, and the empty "none" group excludes nothing,
    // so draft.pdf alone fits.
    ASSERT_TRUE(test::wait_until([&] { return count->text() == "matches 1 of 4 files in this folder"; }))
        << count->text().toStdString();
    QTest::mouseClick(find_in<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    ASSERT_TRUE(dialog.result());
    // The emptied group stays in the tree; dragging out its last leaf does not remove it.
    EXPECT_EQ(*dialog.result(),
              Json::parse(R"J({"all": [{"size": {"max": "1 KB"}}, {"name_matches": "\\.pdf$"},
                                                        {"none": []}, {"name_matches": "^draft"}]})J"));
}

// A leaf whose first test waits until the test lets it go (or a generous limit passes), so that a
// count is still running when the user edits again.
struct Gate {
    // Guards the fields below, which the counting thread and the test thread both use.
    std::mutex mutex;
    std::condition_variable changed;
    // `entered` tells the test that a count is held, `released` lets it go, and `timed_out`
    // records that nobody did so in time.
    bool entered = false, released = false, timed_out = false;
    int calls = 0;
};
class GatedLeaf : public rules::Leaf {
public:
    // Ownership of the gate is shared with the test and the reader, so it lives as long as any
    // leaf that may still be running.
    explicit GatedLeaf(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    bool test(rules::FileFacts&, const rules::TestContext&) const override {
        std::unique_lock lock(gate_->mutex);
        // The calls are counted over all leaves with this gate, so only the very first one waits.
        // Later ones return true at once, also while the first is held.
        if (gate_->calls++ > 0) return true;
        gate_->entered = true;
        gate_->changed.notify_all();
        // wait_for gives up the mutex while it sleeps, so other calls can pass. It returns the
        // value of `released`, hence true here means that 30 seconds went by without a release.
        gate_->timed_out =
            !gate_->changed.wait_for(lock, std::chrono::seconds(30), [this] { return gate_->released; });
        // The held count thus misses at least one file, and "matches 2 of 2" can only come from
        // the later count.
        return false;
    }
    std::string describe() const override { return "gated"; }
    std::string seen(rules::FileFacts&, const rules::TestContext&) const override { return {}; }

private:
    std::shared_ptr<Gate> gate_;
};

TEST(ConditionWidgets, ANewCountNeverWaitsForTheOneStillRunning) {
    test::TempDir dir;
    for (const char* name : {"a.pdf", "b.pdf"})
        dir.write(std::string("watched/") + name, "x");
    auto gate = std::make_shared<Gate>();
    // Captures the gate by value, so copies of the reader keep it alive. Anything that is not an
    // object with a "field" key gets no leaf.
    const rules::LeafReader gated = [gate](const Json& leaf) -> std::unique_ptr<rules::Leaf> {
        if (!leaf.is_object() || !leaf.contains("field")) return nullptr;
        return std::make_unique<GatedLeaf>(gate);
    };
    ConditionTreeDialog dialog(nullptr, Json::parse(R"J({"all": [{"field": "slow"}]})J"),
                               common::to_utf8(dir / "watched"), gated);
    {
        // The lock lives in its own block: a count started by the edit below needs this mutex for
        // its own calls.
        std::unique_lock lock(gate->mutex);
        // This wait does not run the event loop, so the first count has to start by itself, off
        // this thread, once the dialog is built.
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(15), [&] { return gate->entered; }));
    }
    // An edit while the first count is held: the window goes on and shows the new count.
    auto* tree = find_in<QTreeWidget>(dialog, "conditionTree");
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    // The extra key makes the leaf differ from the one before, while "field" still gets it a gated
    // leaf.
    type_into(find_in<QLineEdit>(dialog, "leafEdit"), R"({"field": "slow", "again": 1})");
    auto* count = find_in<QLabel>(dialog, "countLabel");
    EXPECT_TRUE(test::wait_until([&] { return count->text() == "matches 2 of 2 files in this folder"; }))
        << count->text().toStdString();
    std::lock_guard lock(gate->mutex);
    // Had the window waited for the held count, the gate would have run through its 30 seconds and
    // set this.
    EXPECT_FALSE(gate->timed_out) << "the window waited for the held count";
    // `lock` was declared after the dialog and is destroyed before it, so the held call can take
    // the mutex back and finish while the dialog is being closed.
    gate->released = true;
    gate->changed.notify_all();
}

// Opens the group editor's tree, waits for its count line, then answers it with `edit` and OK.
std::string count_line_in_group_editor(GroupEditorDialog& editor,
                                       const std::function<void(ConditionTreeDialog&)>& edit) {
    // Stays empty if the count line does not come, and the caller's comparison then fails.
    std::string seen;
    QTimer poll;
    poll.setInterval(20);
    // Runs inside the event loop of the modal dialog, the one place where the test can act while
    // that dialog is open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* open = qobject_cast<ConditionTreeDialog*>(QApplication::activeModalWidget());
        if (!open) return;
        auto* count = open->findChild<QLabel*>(QStringLiteral("countLabel"));
        // An empty label or one starting with "counting" is not a result yet; the next tick looks
        // again.
        if (!count || count->text().isEmpty() || count->text().startsWith(QStringLiteral("counting"))) return;
        // Stopped before the edit, so the dialog is answered once.
        poll.stop();
        // Read before `edit` changes the tree, so the line belongs to the conditions the dialog
        // was opened with.
        seen = count->text().toStdString();
        edit(*open);
        QTest::mouseClick(open->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    // Nothing is left open should the line never come.
    QTimer::singleShot(15000, &editor, [] {
        // Closing the dialog lets the click below return, so a missing line fails the test instead
        // of hanging it. The timer is tied to `editor` and is dropped when that is destroyed.
        if (auto* open = QApplication::activeModalWidget()) qobject_cast<QDialog*>(open)->reject();
    });
    // Must be started first, because the click does not return until the modal dialog is closed.
    poll.start();
    QTest::mouseClick(find_in<QPushButton>(editor, "conditionsButton"), Qt::LeftButton);
    return seen;
}

TEST(ConditionWidgets, TheGroupEditorCountsTheSourceFolderAndKeepsTheTree) {
    test::TempDir dir;
    for (const char* name : {"a.pdf", "b.txt", "c.txt"})
        dir.write(std::string("source/") + name, "x");
    const Json group = Json::parse(R"J({"name": "Docs", "destination": "/out/docs", "criteria": [],
        "conditions": {"any": [{"field": "Extension", "operator": "equals", "value": ".pdf"}]}})J");
    // In the first case a.pdf is the one file of three that fits. In the second a sentence takes
    // the place of the count, yet the edit must still be kept.
    const struct {
        const char* name;
        bool loaded;
        const char* line;
    } cases[] = {
        {"a folder loaded", true, "matches 1 of 3 files in this folder"},
        {"no folder loaded", false, "No folder is loaded, so no files are counted."},
    };
    for (const auto& c : cases) {
        GroupEditorDialog editor(nullptr, {}, nullptr, group, std::nullopt);
        // Without this call the editor has no folder to pass on, which is the second case.
        if (c.loaded) editor.set_count_folder(QString::fromStdString(common::to_utf8(dir / "source")));
        const std::string line = count_line_in_group_editor(editor, [](ConditionTreeDialog& tree) {
            auto* view = tree.findChild<QTreeWidget*>(QStringLiteral("conditionTree"));
            // The root is selected so that the new condition joins the existing "any" group.
            view->setCurrentItem(view->topLevelItem(0));
            QTest::mouseClick(tree.findChild<QPushButton*>(QStringLiteral("addConditionButton")),
                              Qt::LeftButton);
            // No kind is picked first: a new leaf already shows the pattern field.
            type_into(tree.findChild<QLineEdit*>(QStringLiteral("patternEdit")), "^a");
        });
        EXPECT_EQ(line, c.line) << c.name;
        // OK in the tree dialog gives the tree to the editor, and Save then has to put it into the
        // group result.
        QTest::mouseClick(find_in<QPushButton>(editor, "saveButton"), Qt::LeftButton);
        ASSERT_TRUE(editor.group_result()) << c.name;
        EXPECT_EQ((*editor.group_result())["conditions"],
                  Json::parse(R"J({"any": [{"field": "Extension", "operator": "equals", "value": ".pdf"},
                                          {"name_matches": "^a"}]})J"))
            << c.name;
    }
}

} // namespace
} // namespace tessaly
