/*
 * Drives the folder tree widget through its button and context menu, then checks its JSON
 * structure, the rows it displays and the label naming the output root. Prompts are answered from
 * `test::Answers`: an answer is queued under the dialog's title before the action that asks for
 * it, and the requests are logged for later checks. Two orders are kept apart throughout: the
 * display is sorted, while the structure and the lists made from it keep insertion order. The last
 * tests cover the two possible roots, one chosen by the user and one taken from the loaded folder,
 * where the chosen one wins.
 */
#include "main/sorting/FolderTreeView.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "tests/sorting/page_test_support.hpp"

namespace tessaly {
namespace {

using config::Json;

// "Select Root..." as the user presses it.
void choose_root(FolderTreeView& view) {
    // `click()` runs the connected handler before it returns, so the answer for the chooser has to
    // be queued beforehand.
    view.findChild<QPushButton*>("selectRootButton")->click();
}

// Reads the tooltip because the visible text may be shortened to the label's width, while the
// tooltip holds the full path.
QString path_text(FolderTreeView& view) {
    return view.findChild<QLabel*>("pathLabel")->toolTip();
}

QTreeWidget* tree_of(FolderTreeView& view) {
    return view.findChild<QTreeWidget*>("folderTree");
}

// The display: each row's names from the top, in display order.
QStringList shown(FolderTreeView& view) {
    QStringList rows;
    // A `std::function` captured by reference lets the lambda call itself. Parents are listed
    // before their children: Photos with a child 2024 gives "Photos", then "Photos/2024".
    std::function<void(QTreeWidgetItem*, QString)> walk = [&](QTreeWidgetItem* item, QString prefix) {
        const QString path = prefix.isEmpty() ? item->text(0) : prefix + "/" + item->text(0);
        rows << path;
        // An extra check made on each call: a row that has children must be expanded, or the user
        // would not see what this list claims is shown.
        EXPECT_TRUE(item->isExpanded() || item->childCount() == 0) << path.toStdString();
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), path);
    };
    QTreeWidget* tree = tree_of(view);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), {});
    return rows;
}

// Follows the names down one level at a time, so {"Photos", "2024"} finds 2024 under Photos. A
// name that is not there ends the search with null, which `menu_action` takes to mean empty space.
QTreeWidgetItem* row(FolderTreeView& view, const QStringList& names) {
    QTreeWidget* tree = tree_of(view);
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !found; ++i)
        if (tree->topLevelItem(i)->text(0) == names[0]) found = tree->topLevelItem(i);
    for (int depth = 1; found && depth < names.size(); ++depth) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < found->childCount(); ++i)
            if (found->child(i)->text(0) == names[depth]) next = found->child(i);
        found = next;
    }
    return found;
}

// Opens the context menu on a row (or on empty space) and triggers one of its entries.
void menu_action(FolderTreeView& view, QTreeWidgetItem* item, const QString& entry,
                 QStringList* entries = nullptr) {
    QTreeWidget* tree = tree_of(view);
    // Positions are in viewport coordinates. Without an item, the point lies 5 pixels from the
    // left and 3 above the bottom edge, which is below the rows as long as the tree is short.
    const QPoint pos = item ? tree->visualItemRect(item).center() : QPoint(5, tree->viewport()->height() - 3);
    // The menu is built but not run modally, so the test can inspect and trigger its actions
    // without blocking. This function deletes it.
    QMenu* menu = view.make_context_menu(pos);
    QAction* chosen = nullptr;
    // Separators are recorded as "---" so that tests can check where they stand as well as the
    // entries around them.
    for (QAction* a : menu->actions()) {
        if (entries) *entries << (a->isSeparator() ? QStringLiteral("---") : a->text());
        if (a->text() == entry) chosen = a;
    }
    // Must come before the delete, which also destroys the actions the menu owns.
    if (chosen) chosen->trigger();
    delete menu;
}

class FolderTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Row rectangles and the empty area are usable only once the tree has a size and has been
        // shown, so this precedes any menu action.
        view.resize(300, 400);
        view.show();
    }
    void add_root(const QString& name) {
        // The answer is matched to the prompt by its title and must be waiting before the menu
        // entry is triggered.
        answers.text("New Root Folder", name);
        menu_action(view, nullptr, "Add Root Folder");
    }
    FolderTreeView view;
    test::Answers answers;
};

TEST_F(FolderTree, ShowsFoldersSortedButKeepsInsertionOrderForDestinationsAndCreation) {
    add_root("b");
    add_root("A");
    add_root("a");
    // Letter case does not separate the letters: "A" and "a" stand together ahead of "b", with the
    // capital first.
    EXPECT_EQ(shown(view), (QStringList{"A", "a", "b"}));
    EXPECT_EQ(view.get_defined_folder_paths(), (QStringList{"b", "A", "a"}));
    view.set_default_output_path("/data/in");
    // Dereferencing is valid because a default output path has just been set; with no root at all
    // the result is empty. Each pair is a folder's name and the path it is to be created in.
    EXPECT_EQ(*view.get_folder_structure_as_list(),
              Json::parse(R"j([["b", "/data/in"], ["A", "/data/in"], ["a", "/data/in"]])j"));
    EXPECT_EQ(answers.log(),
              (QStringList{"prompt|New Root Folder|Enter name:", "prompt|New Root Folder|Enter name:",
                           "prompt|New Root Folder|Enter name:"}));
}

TEST_F(FolderTree, TheRowMenuAddsSubfoldersAndDeletesWithoutAsking) {
    add_root("Photos");
    QStringList entries;
    // An empty entry name is passed because this call is after the list of entries and the
    // selection, not an action.
    menu_action(view, row(view, {"Photos"}), "", &entries);
    EXPECT_EQ(entries, (QStringList{"Add Subfolder", "Rename", "---", "Delete"}));
    ASSERT_NE(tree_of(view)->currentItem(), nullptr);
    EXPECT_EQ(tree_of(view)->currentItem()->text(0), "Photos"); // the row right-clicked is selected
    EXPECT_TRUE(tree_of(view)->currentItem()->isSelected());
    answers.text("New Subfolder", "2024");
    menu_action(view, row(view, {"Photos"}), "Add Subfolder");
    answers.text("New Subfolder", "Summer");
    menu_action(view, row(view, {"Photos", "2024"}), "Add Subfolder");
    EXPECT_EQ(view.get_defined_folder_paths(), (QStringList{"Photos", "Photos/2024", "Photos/2024/Summer"}));
    EXPECT_EQ(shown(view), (QStringList{"Photos", "Photos/2024", "Photos/2024/Summer"}));

    // `menu_action` appends to the list, so the entries of the row menu have to go first.
    entries.clear();
    menu_action(view, nullptr, "", &entries);
    EXPECT_EQ(entries, QStringList{"Add Root Folder"});

    // Forgets the earlier prompts, so that the check below speaks of the deletion alone.
    answers.clear();
    menu_action(view, row(view, {"Photos", "2024"}), "Delete");
    EXPECT_TRUE(answers.requests().isEmpty());
    // Deleting 2024 took its child Summer along.
    EXPECT_EQ(view.structure(), Json::parse(R"j({"Photos": {}})j"));
}

TEST_F(FolderTree, TakenNamesCancelsAndEmptyNamesChangeNothing) {
    add_root("A");
    answers.text("New Subfolder", "x");
    menu_action(view, row(view, {"A"}), "Add Subfolder");
    // A copy taken before the refused attempts: a duplicate root, an empty name, a cancelled
    // prompt and a duplicate subfolder must all leave the structure equal to it.
    const Json before = view.structure();
    add_root("A");
    add_root("");
    answers.text("New Root Folder", std::nullopt);
    menu_action(view, nullptr, "Add Root Folder");
    answers.text("New Subfolder", "x");
    menu_action(view, row(view, {"A"}), "Add Subfolder");
    EXPECT_EQ(view.structure(), before);
    for (const auto& r : answers.requests())
        EXPECT_EQ(r.kind, dialogs::Kind::TextPrompt); // nothing said
    // Names are taken as typed: letter case makes a different name, blanks and separators are kept.
    add_root("a");
    add_root(" x/y ");
    EXPECT_EQ(view.get_defined_folder_paths(), (QStringList{"A", "A/x", "a", " x/y "}));
}

TEST_F(FolderTree, RenameKeepsTheSubtreeAndMovesTheFolderToTheEnd) {
    view.load_structure(Json::parse(R"j({"x": {"inner": {"deep": {}}}, "y": {}, "w": {}})j"));
    answers.text("Rename Folder", "z");
    menu_action(view, row(view, {"x"}), "Rename");
    ASSERT_EQ(answers.requests().size(), 1);
    EXPECT_EQ(answers.requests()[0].text, "Enter new name:");
    EXPECT_EQ(answers.requests()[0].options.value(0), "x"); // the current name is filled in
    // The dumped text is compared so that key order counts: x is removed and z is appended after y
    // and w, carrying its subtree with it.
    EXPECT_EQ(view.structure().dump(), R"j({"y":{},"w":{},"z":{"inner":{"deep":{}}}})j");
    // The display sorts again, so w precedes y although y comes first in the structure.
    EXPECT_EQ(shown(view), (QStringList{"w", "y", "z", "z/inner", "z/inner/deep"}));

    for (const char* same : {"z", "y", ""}) { // unchanged, a sibling's, empty: ignored
        answers.text("Rename Folder", same);
        menu_action(view, row(view, {"z"}), "Rename");
    }
    EXPECT_EQ(view.structure().dump(), R"j({"y":{},"w":{},"z":{"inner":{"deep":{}}}})j");
    // Renaming works at depth too: the third level changes and its parents stay as they were.
    answers.text("Rename Folder", "d2");
    menu_action(view, row(view, {"z", "inner", "deep"}), "Rename");
    EXPECT_EQ(view.get_defined_folder_paths(), (QStringList{"y", "w", "z", "z/inner", "z/inner/d2"}));
}

struct LabelCase {
    const char* label;
    const char* chosen_root; // nullptr: none chosen
    const char* loaded;      // nullptr: no folder loaded
    const char* text;
};
class OutputRootLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(OutputRootLabel, ReadsAsTheRootsSay) {
    const auto& c = GetParam();
    FolderTreeView view;
    test::Answers answers;
    if (c.chosen_root) {
        answers.text("Select Output Root", QString::fromUtf8(c.chosen_root));
        choose_root(view);
    }
    // Applied after the chosen root, so "ChosenRootWins" also shows that a folder loaded later
    // does not displace the user's choice.
    if (c.loaded) view.set_default_output_path(QString::fromUtf8(c.loaded));
    EXPECT_EQ(path_text(view), QString::fromUtf8(c.text));
}

// The prefix tells the source of the path: "Output Folder:" for a chosen root or for none,
// "Default Output:" when only a loaded folder supplies it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRootLabel,
    ::testing::Values(LabelCase{"Nothing", nullptr, nullptr, "Output Folder: Not Selected"},
                      LabelCase{"LongRoot", "C:/Users/me/Documents/Sorted", nullptr,
                                "Output Folder: C:/Users/me/Documents/Sorted"},
                      LabelCase{"Loaded", nullptr, "C:/Data/Holiday_Pictures_2024",
                                "Default Output: C:/Data/Holiday_Pictures_2024"},
                      LabelCase{"LoadedCyrillic", nullptr, "/home/u/Фотографії_літо",
                                "Default Output: /home/u/Фотографії_літо"},
                      LabelCase{"ChosenRootWins", "/out", "/data/in", "Output Folder: /out"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FolderTreeRoots, ALongPathIsCutInTheMiddleToFitAndWholeInTheTooltip) {
    FolderTreeView view;
    const QString path = "/home/someone/Pictures/Holidays/2024/Summer in the mountains/Sorted";
    view.set_default_output_path(path);
    view.resize(260, 200);
    view.show();
    auto* label = view.findChild<QLabel*>("pathLabel");
    // Shortening depends on the label's real width, which is settled only once the window is on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(label->toolTip(), "Default Output: " + path);
    EXPECT_NE(label->text(), label->toolTip());
    EXPECT_TRUE(label->text().startsWith("Default"));
    EXPECT_TRUE(label->text().endsWith("Sorted"));
    EXPECT_TRUE(label->text().contains(QChar(0x2026))); // the ellipsis stands where the middle was
    view.resize(2000, 200);
    // The new width may take effect only after events have run, so the condition is polled instead
    // of checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == label->toolTip(); }));
}

TEST(FolderTreeRoots, TheChosenRootWinsUntilClearedAndWithoutAnyThereIsAWarning) {
    FolderTreeView view;
    test::Answers answers;
    view.load_structure(Json::parse(R"j({"A": {"B": {}}})j"));
    // Without a root there is nothing to build paths from: the list is an empty optional, not an
    // empty array, and one warning is raised.
    EXPECT_FALSE(view.get_folder_structure_as_list().has_value());
    EXPECT_EQ(answers.log(),
              QStringList{"warning|Path Not Found|Please select a source folder for files or an explicit "
                          "output folder."});
    view.set_default_output_path("/in");
    EXPECT_EQ(view.get_root_path(), "/in");
    answers.text("Select Output Root", "/out");
    choose_root(view);
    EXPECT_EQ(view.get_root_path(), "/out");
    // The tree is flattened with each parent ahead of its child: A goes into /out, then B into
    // /out/A.
    EXPECT_EQ(*view.get_folder_structure_as_list(), Json::parse(R"j([["A", "/out"], ["B", "/out/A"]])j"));
    answers.text("Select Output Root", std::nullopt); // a cancelled chooser changes nothing
    choose_root(view);
    EXPECT_EQ(view.get_root_path(), "/out");
    // Clearing drops the folders and both roots. If only the chosen root went, the earlier default
    // "/in" would take its place again.
    view.clear_view();
    EXPECT_FALSE(view.get_root_path().has_value());
    EXPECT_EQ(view.structure(), Json::object());
    EXPECT_EQ(path_text(view), "Output Folder: Not Selected");
    EXPECT_EQ(view.get_folder_structure_as_list(), std::nullopt);
}

} // namespace
} // namespace tessaly
