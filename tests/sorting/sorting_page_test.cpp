/*
 * Drives a real SortingPage through its buttons, menus and table headings, and checks what it
 * shows, what it writes to the profile file and where files end up on disk. A fixture gives every
 * test a fresh page and a temporary folder that is also the working folder. A typical test puts
 * files there, loads them, waits until the page is idle, and then reads cells, combo entries or
 * the disk. Replies to prompts, questions and choosers are scripted under the dialog's title
 * before the click that opens it, and their log shows which dialogs appeared, in order, and with
 * what text.
 */
#include "main/sorting/SortingPage.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "main/sorting/FolderTreeView.hpp"
#include "main/sorting/GroupEditorDialog.hpp"
#include "main/sorting/GroupsManager.hpp"
#include "tests/sorting/page_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using config::Json;

// Goes through UTF-8 so that a path with non-ASCII letters compares equal to the text shown by the
// page.
QString q(const fs::path& p) {
    return QString::fromStdString(common::to_utf8(p));
}

// Copies a media fixture into the test's folder. The parent is created first because copy_file
// makes no directories, and since copy_file throws when the target exists, a test must use each
// target path once.
void copy_sample(const char* sample, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(test::fixture(std::string("media/") + sample), to);
}

// The widgets are looked up by object name on each call, so renaming one in the page makes the
// lookup return null here. The helpers read the model and the header rather than keep copies, and
// so stay correct after a reload or a sort has replaced the rows.
class Page : public ::testing::Test {
protected:
    // The members dir and cwd exist before this runs, so the page is created with the temporary
    // folder as working folder. It is shown at a fixed size because the heading clicks and the
    // tree's context menu need widgets that are laid out.
    void SetUp() override {
        page = std::make_unique<SortingPage>(nullptr, nullptr);
        page->resize(1200, 700);
        page->show();
    }
    // Destroys the page while the temporary folder and the working folder are still in place; the
    // members themselves go later, with the fixture.
    void TearDown() override { page.reset(); }

    QTableView* table() { return page->findChild<QTableView*>("fileTable"); }
    QHeaderView* header() { return table()->horizontalHeader(); }
    QComboBox* selector() { return page->findChild<QComboBox*>("profileCombo"); }
    QPushButton* button(const char* name) { return page->findChild<QPushButton*>(name); }

    // The headings shown, left to right.
    QStringList visible() {
        // Walks the header by visual position and maps each to its logical index, because
        // columns() is indexed by logical position.
        QStringList out;
        for (int v = 0; v < header()->count(); ++v) {
            const int logical = header()->logicalIndex(v);
            if (!header()->isSectionHidden(logical)) out << page->columns()[logical];
        }
        return out;
    }
    // Reads the model, not the view, so it also works for a column that is hidden at the moment.
    QString cell(int row, const QString& column) {
        const int c = static_cast<int>(page->columns().indexOf(column));
        return table()->model()->index(row, c).data().toString();
    }
    // Finds a row by file name, so tests need not assume the order in which a folder is listed.
    // Returns -1 when no row matches.
    int row_of(const QString& full_name) {
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            if (cell(r, "Full Name") == full_name) return r;
        return -1;
    }
    QStringList column_cells(const QString& column) {
        QStringList out;
        for (int r = 0; r < table()->model()->rowCount(); ++r)
            out << cell(r, column);
        return out;
    }
    // A column must be visible to be clicked. The two ASSERTs leave just this helper when they
    // fail; the calling test goes on and fails at its next check.
    void click_heading(const QString& column) {
        const int logical = static_cast<int>(page->columns().indexOf(column));
        ASSERT_GE(logical, 0);
        ASSERT_FALSE(header()->isSectionHidden(logical));
        // The position is taken in viewport coordinates, 20 pixels into the section and at half
        // height, so that the click hits the heading itself and not the border where a drag
        // resizes the column.
        const QPoint at(header()->sectionViewportPosition(logical) + 20, header()->height() / 2);
        QTest::mouseClick(header()->viewport(), Qt::LeftButton, {}, at);
    }
    // Toggles a column through the heading's menu: a first call shows a hidden column, a second
    // one hides it again. A name that matches no entry does nothing, so a misspelt column shows up
    // only in the later checks. The caller owns the menu and deletes it.
    void tick(const QString& column) {
        QMenu* menu = page->make_header_menu();
        for (QAction* a : menu->actions())
            if (a->text() == column) a->trigger();
        delete menu;
    }
    // Loading and sorting run on a worker; these wait until the page has taken their results.
    void wait_idle() {
        // qWaitFor keeps processing events while it polls, which lets results handed over by the
        // worker reach the page. After 20 seconds the check fails instead of hanging.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->is_busy(); }, 20000));
    }
    void load(const fs::path& folder) {
        page->load_folder(q(folder));
        wait_idle();
    }
    // Acts like a user picking an entry from the selector.
    void choose_profile(const QString& name) {
        const int i = selector()->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        selector()->setCurrentIndex(i);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand to start the loading of the profile.
        Q_EMIT selector()->activated(i);
    }
    QStringList selector_items() {
        QStringList out;
        for (int i = 0; i < selector()->count(); ++i)
            out << selector()->itemText(i);
        return out;
    }

    // The order of these members matters: cwd takes its path from dir when it is built, and since
    // destruction runs in reverse, cwd is gone before dir is.
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    std::unique_ptr<SortingPage> page;
};

// --- the file table ---------------------------------------------------------------------------

TEST_F(Page, StartsEmptyAndTheFirstLoadShowsNameAndExtension) {
    // Before the first load there are no columns at all, and with just "Custom" in the selector
    // there is no saved profile to overwrite or delete.
    EXPECT_EQ(header()->count(), 0);
    EXPECT_EQ(selector_items(), QStringList{"Custom"});
    EXPECT_FALSE(button("overwriteButton")->isEnabled());
    EXPECT_FALSE(button("deleteProfileButton")->isEnabled());

    copy_sample("photo_gps.jpg", dir / "in/photo.jpg");
    copy_sample("joint_stereo.mp3", dir / "in/song.mp3");
    dir.write("in/notes.txt", "n");
    test::Answers answers;
    // The reply must be in place before the click, because the button asks for the folder at once.
    answers.text("Select Folder", q(dir / "in"));
    button("folderButton")->click();
    wait_idle();
    EXPECT_EQ(page->source_folder(), q(dir / "in"));
    EXPECT_EQ(page->records().size(), 3u);
    EXPECT_EQ(visible(), (QStringList{"Name", "Extension"}));
    // Only the first five columns are pinned in order. The loop below checks that keys found in
    // just some of the three files also become columns.
    EXPECT_EQ(page->columns().mid(0, 5), (QStringList{"Full Name", "Name", "Extension", "Size", "Path"}));
    for (const char* key : {"Resolution", "GPS Latitude", "Mode", "Bitrate (kbps)", "Created"})
        EXPECT_TRUE(page->columns().contains(key)) << key;
    // Columns are as wide as their heading and values, at most 150 pixels.
    const int name_column = static_cast<int>(page->columns().indexOf("Name"));
    EXPECT_GE(header()->sectionSize(name_column), header()->sectionSizeHint(name_column));
    EXPECT_LT(header()->sectionSize(name_column), 150);
    // Path is shown just long enough to measure its width, then hidden again so that the visible
    // set is back at the default.
    page->toggle_column("Path");
    EXPECT_EQ(header()->sectionSize(static_cast<int>(page->columns().indexOf("Path"))), 150)
        << "a full path is wider than a column may be";
    page->toggle_column("Path");
    // Loading a folder without choosing an output root makes that folder the default output.
    EXPECT_EQ(page->folder_tree_view()->findChild<QLabel*>("pathLabel")->toolTip(),
              "Default Output: " + q(dir / "in"));

    // Cells: a key the record lacks is empty; a key without a value reads None.
    const int song = row_of("song.mp3"), photo = row_of("photo.jpg"), notes = row_of("notes.txt");
    EXPECT_EQ(cell(song, "Resolution"), "");
    EXPECT_EQ(cell(song, "Bitrate (kbps)"), "64.0");
    EXPECT_EQ(cell(song, "Channels"), "2");
    EXPECT_EQ(cell(song, "Bit Depth"), "None");
    EXPECT_EQ(cell(photo, "GPS Longitude"), "-2.2944444444444443");
    EXPECT_EQ(cell(notes, "Mode"), "");

    // A cancelled chooser changes nothing.
    answers.text("Select Folder", std::nullopt);
    button("folderButton")->click();
    wait_idle();
    EXPECT_EQ(page->records().size(), 3u);
}

// Size is ticked on and Name, shown by default, is ticked off. The second folder must keep this
// choice and not go back to Name and Extension. The columns themselves follow the files: with a
// single text file loaded, the photo's keys are gone and 9 remain.
TEST_F(Page, VisibleColumnsCarryOverToTheNextFolder) {
    copy_sample("photo_plain.jpg", dir / "a/p.jpg");
    dir.write("b/x.txt", "x");
    load(dir / "a");
    tick("Size");
    tick("Name");
    EXPECT_EQ(visible(), (QStringList{"Extension", "Size"}));
    load(dir / "b");
    EXPECT_EQ(visible(), (QStringList{"Extension", "Size"}));
    EXPECT_EQ(page->columns().size(), 9);
}

// Resolution is the one column left visible, and the second folder has no file with that key. The
// page then shows nothing rather than falling back to the default columns, and the heading menu
// must still offer a way to bring columns back.
TEST_F(Page, OnlyMediaColumnsVisibleAndAFolderWithoutMediaShowsNoColumns) {
    copy_sample("photo_plain.jpg", dir / "a/p.jpg");
    dir.write("b/x.txt", "x");
    load(dir / "a");
    tick("Resolution");
    tick("Name");
    tick("Extension");
    EXPECT_EQ(visible(), QStringList{"Resolution"});
    load(dir / "b");
    EXPECT_TRUE(visible().isEmpty());
    // The heading menu lists every column in column order, none ticked; ticking shows one.
    QMenu* menu = page->make_header_menu();
    // The texts are copied out before the menu is deleted, since its actions go with it.
    QStringList entries;
    for (QAction* a : menu->actions()) {
        entries << a->text();
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());
    }
    delete menu;
    EXPECT_EQ(entries, page->columns());
    tick("Size");
    EXPECT_EQ(visible(), QStringList{"Size"});
}

// Path is ticked before Full Name, yet Full Name ends up first: the place comes from the column
// order and not from the order of ticking. Ticking Extension, which is visible by default, hides
// it.
TEST_F(Page, TickingShowsAColumnAtItsPlaceInColumnOrder) {
    dir.write("a/x.txt", "x");
    load(dir / "a");
    tick("Path");
    tick("Full Name");
    EXPECT_EQ(visible(), (QStringList{"Full Name", "Name", "Extension", "Path"}));
    tick("Extension");
    EXPECT_EQ(visible(), (QStringList{"Full Name", "Name", "Path"}));
}

TEST_F(Page, HeadingClicksSortByValueAlternatelyAndStablyShowingTheDirection) {
    dir.write("in/a.txt", std::string(10240, 'a')); // 10.00 KB
    dir.write("in/b.txt", std::string(9, 'b'));     // 9.00 B
    dir.write("in/c.txt", std::string(2048, 'c'));  // 2.00 KB
    dir.write("in/d.txt", std::string(9, 'd'));     // 9.00 B
    load(dir / "in");
    tick("Size");
    EXPECT_EQ(header()->sortIndicatorSection(), -1); // nothing is sorted yet
    // The order before any sorting is kept for comparison. The two files of 9 bytes are checked
    // against it, so the test does not depend on how the folder happens to be listed.
    const QStringList listed = column_cells("Full Name");
    const int size_column = static_cast<int>(page->columns().indexOf("Size"));
    click_heading("Size");
    // By bytes, not by the text (where 10.00 KB would come before 9.00 B).
    EXPECT_EQ(column_cells("Size"), (QStringList{"9.00 B", "9.00 B", "2.00 KB", "10.00 KB"}));
    EXPECT_TRUE(header()->isSortIndicatorShown());
    EXPECT_EQ(header()->sortIndicatorSection(), size_column);
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::AscendingOrder);
    const auto b = column_cells("Full Name").indexOf("b.txt"), d = column_cells("Full Name").indexOf("d.txt");
    EXPECT_EQ(b < d, listed.indexOf("b.txt") < listed.indexOf("d.txt")); // equal values keep their order
    click_heading("Size");
    // Descending is not simply the ascending list reversed: the sizes turn round, but b.txt and
    // d.txt, equal at 9 bytes, must keep their relative order from the listing.
    EXPECT_EQ(column_cells("Size"), (QStringList{"10.00 KB", "2.00 KB", "9.00 B", "9.00 B"}));
    EXPECT_EQ(header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(column_cells("Full Name").indexOf("b.txt") < column_cells("Full Name").indexOf("d.txt"),
              listed.indexOf("b.txt") < listed.indexOf("d.txt"));
    // A click on another heading starts ascending there, although Size was last sorted descending,
    // and the indicator moves along.
    click_heading("Name");
    EXPECT_EQ(column_cells("Name"), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(header()->sortIndicatorSection(), static_cast<int>(page->columns().indexOf("Name")));
    click_heading("Size"); // every refill set the other headings back to ascending
    EXPECT_EQ(column_cells("Size").first(), "9.00 B");
    EXPECT_EQ(visible(), (QStringList{"Name", "Extension", "Size"}));
    // The records themselves take the table's order.
    EXPECT_EQ(page->records().front()["Size"], "9.00 B");
}

TEST_F(Page, DatesSortByTimeNotDayFirst) {
    // As texts, day first, the order would be new, old, mid.
    const std::pair<const char*, std::time_t> files[] = {{"in/new.txt", 1736078400},  // 05-01-2025
                                                         {"in/old.txt", 1583841600},  // 10-03-2020
                                                         {"in/mid.txt", 1708430400}}; // 20-02-2024
    // Sets access and modification time to a fixed second. This has to happen before the load,
    // which is when the page reads the times.
    for (const auto& [name, when] : files) {
        const auto path = dir.write(name, "x");
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    load(dir / "in");
    tick("Modified");
    // The first click gives the oldest first: 2020, 2024, 2025. The second click turns it round.
    click_heading("Modified");
    EXPECT_EQ(column_cells("Name"), (QStringList{"old", "mid", "new"}));
    click_heading("Modified");
    EXPECT_EQ(column_cells("Name"), (QStringList{"new", "mid", "old"}));
}

// The bitrates are chosen so that text order would differ: as texts, "128.0" would come before
// "32.0". The text file has no bitrate, and its empty cell goes below the numbers.
TEST_F(Page, NumbersSortByValueAndRowsWithoutTheKeyComeAfterThem) {
    copy_sample("joint_stereo.mp3", dir / "in/joint.mp3");
    copy_sample("mono.mp3", dir / "in/mono.mp3");
    copy_sample("tone.wav", dir / "in/tone.wav");
    dir.write("in/notes.txt", "n");
    load(dir / "in");
    tick("Bitrate (kbps)");
    click_heading("Bitrate (kbps)");
    EXPECT_EQ(column_cells("Bitrate (kbps)"), (QStringList{"32.0", "64.0", "128.0", ""}));
}

// --- reset and start ------------------------------------------------------------------------------

TEST_F(Page, ResetAsksThenClearsEverythingButTheProfileSelector) {
    // The page is filled in every part that a reset has to clear: records, folder structure,
    // groups and the default root that came with the load.
    dir.write("in/x.txt", "x");
    load(dir / "in");
    // Structure and groups are set directly on their widgets, which keeps dialogs out of the log
    // checked below.
    page->folder_tree_view()->load_structure(Json::parse(R"j({"A": {}})j"));
    page->groups_manager()->set_groups(
        Json::parse(R"j([{"name": "g", "destination": "/d", "criteria": []}])j"));
    test::Answers answers;
    // The first answer is No, and the record must survive it. The same question is then answered
    // with Yes.
    answers.yes_no("Confirm Reset", false);
    button("resetButton")->click();
    EXPECT_EQ(page->records().size(), 1u);
    answers.yes_no("Confirm Reset", true);
    button("resetButton")->click();
    // The log holds the question twice but the closing message once, so a refused reset reports
    // nothing.
    EXPECT_EQ(answers.log(),
              (QStringList{"question|Confirm Reset|Are you sure you want to clear all loaded files, folder "
                           "structures, and groups?\nThis action cannot be undone.",
                           "question|Confirm Reset|Are you sure you want to clear all loaded files, folder "
                           "structures, and groups?\nThis action cannot be undone.",
                           "info|Reset|The sorting page has been cleared."}));
    EXPECT_TRUE(page->records().empty());
    EXPECT_EQ(header()->count(), 0);
    EXPECT_EQ(page->folder_tree_view()->structure(), Json::object());
    EXPECT_FALSE(page->folder_tree_view()->get_root_path().has_value());
    EXPECT_EQ(page->groups_manager()->get_groups(), Json::array());
    EXPECT_FALSE(page->source_folder().has_value());
    EXPECT_EQ(selector()->currentText(), "Custom");
}

// The two preconditions are checked in turn. On an empty page the missing root is reported first;
// once a folder is loaded it serves as root, and the missing groups are what stops the run.
TEST_F(Page, StartSortingNeedsARootAndGroups) {
    test::Answers answers;
    common::ConsoleCapture console;
    button("startSortingButton")->click();
    wait_idle();
    dir.write("in/x.txt", "x");
    load(dir / "in");
    button("startSortingButton")->click();
    wait_idle();
    EXPECT_EQ(answers.log(),
              (QStringList{"warning|Path Not Found|Please select a source folder for files or an explicit "
                           "output folder.",
                           "warning|Warning|No sorting groups created."}));
    // A run that starts prints its structure and groups to the console, so an empty capture shows
    // that neither attempt got that far.
    EXPECT_EQ(console.out(), "");
}

// --- profiles ------------------------------------------------------------------------------------

class Profiles : public Page {
protected:
    // Puts a structure and groups on the page without going through menus or the editor; the save
    // buttons then take them from there.
    void draw(const char* tree, const char* groups) {
        page->folder_tree_view()->load_structure(Json::parse(tree));
        page->groups_manager()->set_groups(Json::parse(groups));
    }
    // Reads the profile file from disk on each call, so the checks see what was really written and
    // not what the page holds in memory. The relative name resolves inside the temporary folder,
    // because that is the working folder.
    Json file() { return config::reading_profs(false, "sorting_profiles.json"); }
    test::Answers answers;
};

// Saves two profiles with different contents, then saves under the first name again, once refused
// and once confirmed.
TEST_F(Profiles, SaveNewAppendsAndSelectsAndAnExistingNameIsAskedAndKeepsItsPlace) {
    draw(R"j({"Photos": {"2024": {}}})j",
         R"j([{"name": "P", "destination": "/out/Photos", "criteria": []}])j");
    answers.text("Save Profile", "first");
    button("saveNewButton")->click();
    draw(R"j({"Music": {}})j", "[]");
    answers.text("Save Profile", "second");
    button("saveNewButton")->click();
    EXPECT_EQ(selector_items(), (QStringList{"Custom", "first", "second"}));
    EXPECT_EQ(selector()->currentText(), "second");
    EXPECT_TRUE(button("overwriteButton")->isEnabled());
    EXPECT_TRUE(button("deleteProfileButton")->isEnabled());
    EXPECT_EQ(file(), Json::parse(R"j({"first": {"folder_tree": {"Photos": {"2024": {}}},
        "groups": [{"name": "P", "destination": "/out/Photos", "criteria": []}]},
        "second": {"folder_tree": {"Music": {}}, "groups": []}})j"));
    // Compares the raw text, since parsing would hide the layout: one space of indentation per
    // level, with the profile saved first at the top.
    EXPECT_TRUE(
        test::read_file(dir / "sorting_profiles.json").starts_with("{\n \"first\": {\n  \"folder_tree\""));

    // The page still holds the Music structure from the second save. Answering No therefore leaves
    // Photos in "first", and answering Yes replaces it with Music.
    answers.text("Save Profile", "first");
    answers.yes_no("Overwrite?", false);
    button("saveNewButton")->click();
    EXPECT_EQ(file()["first"]["folder_tree"], Json::parse(R"j({"Photos": {"2024": {}}})j"));
    answers.text("Save Profile", "first");
    answers.yes_no("Overwrite?", true);
    button("saveNewButton")->click();
    EXPECT_EQ(file()["first"]["folder_tree"], Json::parse(R"j({"Music": {}})j"));
    // The value is replaced in place: "first" stays ahead of "second" in the file, as it does in
    // the selector.
    EXPECT_EQ(file().begin().key(), "first");
    EXPECT_EQ(selector_items(), (QStringList{"Custom", "first", "second"}));
    EXPECT_EQ(
        answers.log(),
        (QStringList{"prompt|Save Profile|Enter NEW profile name:", "info|Success|Profile 'first' saved.",
                     "prompt|Save Profile|Enter NEW profile name:", "info|Success|Profile 'second' saved.",
                     "prompt|Save Profile|Enter NEW profile name:",
                     "question|Overwrite?|Profile 'first' exists. Overwrite?",
                     "prompt|Save Profile|Enter NEW profile name:",
                     "question|Overwrite?|Profile 'first' exists. Overwrite?",
                     "info|Success|Profile 'first' saved."}));
}

// The three replies are the reserved name, a cancelled prompt and a name made of blanks. Only the
// reserved one gets a warning; the other two end silently.
TEST_F(Profiles, CustomIsReservedAndCancelOrAnEmptyNameDoNothing) {
    for (const std::optional<QString>& name :
         {std::optional<QString>("Custom"), std::optional<QString>(), std::optional<QString>("   ")}) {
        answers.text("Save Profile", name);
        button("saveNewButton")->click();
    }
    EXPECT_EQ(
        answers.log(),
        (QStringList{
            "prompt|Save Profile|Enter NEW profile name:", "warning|Invalid Name|'Custom' is reserved.",
            "prompt|Save Profile|Enter NEW profile name:", "prompt|Save Profile|Enter NEW profile name:"}));
    // None of the three attempts may create the profile file, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "sorting_profiles.json"));
}

TEST_F(Profiles, LoadingReplacesStructureAndGroupsAndClearsTheChosenRoot) {
    ASSERT_TRUE(config::writing_profs("sorting_profiles.json",
                                      Json::parse(R"j({"media": {"folder_tree": {"b": {}, "A": {"x": {}}},
        "groups": [{"name": "Pics", "destination": "/elsewhere/Photos/2024", "criteria": [
            {"field": "Extension", "operator": "equals", "value": ".jpg"}]}]}, "bare": {"note": 1}})j")));
    // The file was written without the page's knowledge after the page was built, so the page has
    // to be told to read it again before it can offer the profiles.
    page->reload_profiles();
    EXPECT_EQ(selector_items(), (QStringList{"Custom", "media", "bare"}));
    dir.write("in/x.txt", "x");
    load(dir / "in");
    // Sets an explicit output root, which takes precedence over the loaded folder until a profile
    // is loaded.
    answers.text("Select Output Root", "/chosen");
    page->folder_tree_view()->findChild<QPushButton*>("selectRootButton")->click();

    // Refusing the load puts the selector back to "Custom" and leaves both the structure and the
    // chosen root as they were.
    answers.yes_no("Load Profile", false);
    choose_profile("media");
    EXPECT_EQ(selector()->currentText(), "Custom");
    EXPECT_EQ(page->folder_tree_view()->structure(), Json::object());
    EXPECT_EQ(page->folder_tree_view()->get_root_path(), "/chosen");

    answers.yes_no("Load Profile", true);
    choose_profile("media");
    // The dumped text is compared so that key order counts: "b" was written before "A" and must
    // stay there. The list of paths follows the same order, with a parent ahead of its children.
    EXPECT_EQ(page->folder_tree_view()->structure().dump(), R"j({"b":{},"A":{"x":{}}})j");
    EXPECT_EQ(page->folder_tree_view()->get_defined_folder_paths(), (QStringList{"b", "A", "A/x"}));
    // The destination is kept as stored although it lies outside the loaded structure. The list
    // shows just its last part, "2024", and the fields of the criteria.
    EXPECT_EQ(page->groups_manager()->get_groups()[0]["destination"], "/elsewhere/Photos/2024");
    EXPECT_EQ(page->findChild<QListWidget*>("groupsList")->item(0)->text(),
              "Pics  ->  '2024' (by Extension)");
    // The label names the folder sorting now uses: the loaded one, not "Not Selected".
    EXPECT_EQ(page->folder_tree_view()->findChild<QLabel*>("pathLabel")->toolTip(),
              "Default Output: " + q(dir / "in"));
    EXPECT_EQ(page->folder_tree_view()->get_root_path(), q(dir / "in")); // the default root stays
    EXPECT_EQ(page->records().size(), 1u);                               // and so do the loaded files
    EXPECT_TRUE(button("overwriteButton")->isEnabled());
    // A profile without a structure or groups loads as empty ones.
    answers.yes_no("Load Profile", true);
    choose_profile("bare");
    EXPECT_EQ(page->folder_tree_view()->structure(), Json::object());
    EXPECT_EQ(page->groups_manager()->get_groups(), Json::array());
    // The log starts with the chooser for the output root and then has one question for each of
    // the three loads; a successful load adds no message of its own.
    EXPECT_EQ(answers.log(),
              (QStringList{"folder|Select Output Root|" + QDir::homePath(),
                           "question|Load Profile|Do you want to overwrite current settings and load "
                           "profile 'media'?",
                           "question|Load Profile|Do you want to overwrite current settings and load "
                           "profile 'media'?",
                           "question|Load Profile|Do you want to overwrite current settings and load "
                           "profile 'bare'?"}));
}

// The page first learns three profiles, then the file is rewritten without "gone". The selector
// still offers that name, so choosing it shows that a load goes back to the file and copes with an
// entry that has vanished.
TEST_F(Profiles, AMissingOrBrokenProfileIsReported) {
    ASSERT_TRUE(config::writing_profs(
        "sorting_profiles.json",
        Json::parse(R"j({"gone": {"folder_tree": {}}, "empty": {}, "broken": {"folder_tree": {"A": {}},
                                          "groups": {"not": "a list"}}})j")));
    page->reload_profiles();
    ASSERT_TRUE(config::writing_profs("sorting_profiles.json",
                                      Json::parse(R"j({"empty": {}, "broken": {"folder_tree": {"A": {}},
        "groups": {"not": "a list"}}})j")));
    for (const char* name : {"gone", "empty", "broken"}) {
        answers.yes_no("Load Profile", true);
        choose_profile(name);
    }
    const QStringList log = answers.log();
    // Each of the three loads adds a question and then an error, so the errors stand at 1, 3 and
    // 5. An empty object counts as not found, unlike a profile that has some key but no structure
    // or groups.
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log[1], "error|Error|Profile data not found.");
    EXPECT_EQ(log[3], "error|Error|Profile data not found.");
    EXPECT_TRUE(log[5].startsWith("error|Error|Failed to load profile: ")) << log[5].toStdString();
    // After a failed load the selector must not name a profile that was not loaded in full.
    EXPECT_EQ(selector()->currentText(), "Custom");
    // What was taken over before the failure stays.
    EXPECT_EQ(page->folder_tree_view()->structure(), Json::parse(R"j({"A": {}})j"));
}

// Overwrite and delete are each tried twice, first refused and then confirmed, with the file read
// after each step.
TEST_F(Profiles, OverwriteAndDeleteAskFirst) {
    draw(R"j({"A": {}})j", "[]");
    answers.text("Save Profile", "p");
    button("saveNewButton")->click();
    // The page now differs from the saved profile: the file must still hold A after the refusal
    // and hold B after the confirmation.
    draw(R"j({"B": {}})j", "[]");
    answers.yes_no("Confirm Overwrite", false);
    button("overwriteButton")->click();
    EXPECT_EQ(file()["p"]["folder_tree"], Json::parse(R"j({"A": {}})j"));
    answers.yes_no("Confirm Overwrite", true);
    button("overwriteButton")->click();
    EXPECT_EQ(file()["p"]["folder_tree"], Json::parse(R"j({"B": {}})j"));

    answers.yes_no("Confirm Delete", false);
    button("deleteProfileButton")->click();
    EXPECT_TRUE(file().contains("p"));
    answers.yes_no("Confirm Delete", true);
    button("deleteProfileButton")->click();
    // Deleting the last profile leaves an empty object in the file. With no profile left, the
    // selector falls back to "Custom" and both buttons are disabled again.
    EXPECT_EQ(file(), Json::object());
    EXPECT_EQ(selector_items(), QStringList{"Custom"});
    EXPECT_EQ(selector()->currentText(), "Custom");
    EXPECT_FALSE(button("overwriteButton")->isEnabled());
    EXPECT_FALSE(button("deleteProfileButton")->isEnabled());
    const QStringList log = answers.log();
    // The first two log entries, the prompt and the success message of the initial save, are
    // skipped.
    EXPECT_EQ(log.mid(2), (QStringList{"question|Confirm Overwrite|Update profile 'p' with current settings?",
                                       "question|Confirm Overwrite|Update profile 'p' with current settings?",
                                       "info|Success|Profile 'p' saved.",
                                       "question|Confirm Delete|Are you sure you want to delete profile 'p'?",
                                       "question|Confirm Delete|Are you sure you want to delete profile 'p'?",
                                       "info|Deleted|Profile 'p' deleted."}));
}

TEST_F(Profiles, AnUnreadableFileMeansNoProfilesAndAFailedWriteIsReported) {
    // Valid JSON that is not an object, malformed JSON and an empty file must all come out as a
    // selector with no saved profiles.
    for (const char* content : {"[1, 2]", "{not json", ""}) {
        dir.write("sorting_profiles.json", content);
        page->reload_profiles();
        EXPECT_EQ(selector_items(), QStringList{"Custom"}) << content;
    }
    // Points the page at a folder that does not exist, so the write has to fail. The last check
    // makes sure that saving does not create the folder.
    page->set_profiles_file(q(dir / "no-such-folder/sorting_profiles.json"));
    answers.text("Save Profile", "p");
    button("saveNewButton")->click();
    EXPECT_EQ(answers.log().last(), "error|Error|Failed to save profile.");
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

// --- long runs --------------------------------------------------------------------------------

TEST_F(Page, LoadingRunsOnAWorkerAndCancelStopsItBetweenFilesKeepingWhatWasRead) {
    for (int i = 0; i < 12; ++i)
        dir.write("in/f" + std::to_string(i) + ".txt", "x");
    // With no delay the progress dialog can appear at once, however short the run is.
    page->set_progress_delay(0);
    // These three are atomic because the record reader uses them on the worker while the test or
    // the probe uses them on the window thread.
    std::atomic<bool> cancelled{false};
    std::atomic<int> reads{0};
    std::atomic<bool> read_on_gui_thread{false};
    const auto gui_thread = std::this_thread::get_id();
    // Holds the fourth read until the probe has clicked Cancel. The wait is bounded at 10000
    // pauses of 1 ms, so if the dialog never came, the test would fail after about ten seconds
    // rather than hang, still within the 20 seconds of wait_idle.
    page->set_record_reader([&](const std::string& path) {
        if (std::this_thread::get_id() == gui_thread) read_on_gui_thread = true;
        // The fourth file is still being read when Cancel comes; the run stops right after it.
        if (++reads == 4)
            for (int i = 0; i < 10000 && !cancelled; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sorting::get_file_info(path);
    });
    QStringList labels;
    bool had_cancel = false;
    // The lambdas capture local variables by reference, so the run has to be over before the test
    // returns; wait_idle below takes care of that.
    page->set_progress_probe([&](QDialog& dialog) {
        labels << dialog.findChild<QLabel*>("progressLabel")->text();
        auto* cancel = dialog.findChild<QPushButton*>("progressCancelButton");
        had_cancel = cancel != nullptr;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
        // The click comes before the flag is set. The waiting reader is thus released only after
        // the cancel has been made, and no fifth file can slip in. The flag also prevents a second
        // click.
        if (cancel && !cancelled) {
            cancel->click();
            cancelled = true;
        }
    });
    page->load_folder(q(dir / "in"));
    EXPECT_TRUE(page->is_busy()); // the window thread is back at once
    EXPECT_FALSE(button("folderButton")->isEnabled());
    EXPECT_FALSE(button("startSortingButton")->isEnabled());
    wait_idle();
    EXPECT_FALSE(read_on_gui_thread);
    ASSERT_EQ(labels.size(), 1); // nothing is shown once Cancel was chosen
    // One of the first four files, named as it is read.
    EXPECT_TRUE(QRegularExpression("^Loading files: [1-4] of 12\nf[0-9]+\\.txt$").match(labels[0]).hasMatch())
        << labels[0].toStdString();
    EXPECT_TRUE(had_cancel);
    // Three files were read before the one that was held, and that one is still finished and kept,
    // which gives 4 of the 12. The table must show the same rows as the records.
    EXPECT_EQ(page->records().size(), 4u);
    EXPECT_EQ(table()->model()->rowCount(), 4);
    EXPECT_EQ(page->findChild<QDialog*>("progressDialog"), nullptr); // gone once the run ends
    EXPECT_TRUE(button("folderButton")->isEnabled());
}

TEST_F(Page, TheLoadingDialogNamesAFileWhileItIsRead) {
    dir.write("in/a.txt", "x");
    // The file holds a single letter and is no real image, yet it still gets a record, as the
    // final count of 3 shows.
    dir.write("in/sub/slow.jpg", "x");
    dir.write("in/z.txt", "x");
    page->set_progress_delay(0);
    // Links the two threads: the probe sets it on the window thread, and the reader on the worker
    // waits for it. If the name were shown only after the read, the reader would run into its time
    // limit and this would stay false.
    std::atomic<bool> named{false};
    page->set_record_reader([&](const std::string& path) {
        // The slow file is read until the dialog names it (or ten seconds have passed).
        if (path.ends_with("slow.jpg"))
            for (int i = 0; i < 10000 && !named; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sorting::get_file_info(path);
    });
    QStringList labels;
    page->set_progress_probe([&](QDialog& dialog) {
        labels << dialog.findChild<QLabel*>("progressLabel")->text();
        // The folder lists its files before those of its subfolders: the slow one is the third.
        if (labels.last() == "Loading files: 3 of 3\nsub/slow.jpg") named = true;
    });
    page->load_folder(q(dir / "in"));
    wait_idle();
    EXPECT_TRUE(named) << labels.join(" | ").toStdString();
    EXPECT_EQ(page->records().size(), 3u);
}

TEST_F(Page, QuickRunsShowNoProgressDialog) {
    dir.write("in/a.txt", "x");
    int probes = 0;
    // The delay is far longer than loading one small file can take, so the run ends before the
    // dialog is due and the probe is never called.
    page->set_progress_delay(60000);
    page->set_progress_probe([&](QDialog&) { ++probes; });
    load(dir / "in");
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(page->records().size(), 1u);
}

// --- a whole run through the page ----------------------------------------------------------------

TEST_F(Page, LoadDrawGroupSortAndFindTheFilesWhereTheGroupsPutThem) {
    // Of these five files just two should move: paris.jpg by its place and song.mp3 by its mode.
    // The others come close in one respect, such as a photo without GPS data or a sound file with
    // another mode, and have to stay.
    const fs::path in = dir / "inbox";
    copy_sample("photo_gps.jpg", in / "paris.jpg");
    copy_sample("photo_plain.jpg", in / "trip/plain.jpg");
    copy_sample("joint_stereo.mp3", in / "song.mp3");
    copy_sample("tone.flac", in / "tone.flac");
    dir.write("inbox/notes.txt", "n");

    test::Answers answers;
    answers.text("Select Folder", q(in));
    button("folderButton")->click();
    wait_idle();
    ASSERT_EQ(page->records().size(), 5u);

    // Draw Photos/South and Music through the structure's context menu.
    auto* tree = page->folder_tree_view()->findChild<QTreeWidget*>("folderTree");
    // Opens the structure's context menu at a position and triggers one entry. Without an item it
    // uses a point 3 pixels above the bottom edge, which is empty as long as the tree has few
    // rows; that is where root folders are added. The reply for the name prompt must be set before
    // the call.
    const auto menu_entry = [&](QTreeWidgetItem* item, const QString& entry) {
        const QPoint pos =
            item ? tree->visualItemRect(item).center() : QPoint(5, tree->viewport()->height() - 3);
        QMenu* menu = page->folder_tree_view()->make_context_menu(pos);
        for (QAction* a : menu->actions())
            if (a->text() == entry) a->trigger();
        delete menu;
    };
    answers.text("New Root Folder", "Photos");
    menu_entry(nullptr, "Add Root Folder");
    answers.text("New Root Folder", "Music");
    menu_entry(nullptr, "Add Root Folder");
    answers.text("New Subfolder", "South");
    // The subfolder needs the item of its parent, found here by its exact name among the root
    // folders.
    menu_entry(tree->findItems("Photos", Qt::MatchExactly).value(0), "Add Subfolder");

    // Two groups through the editor: southern photos first, then joint-stereo sound.
    std::vector<std::function<void(GroupEditorDialog&)>> fills = {
        [](GroupEditorDialog& d) {
            // The drawn folders are offered as relative paths, with each child after its parent.
            // Index 1 below is therefore "Photos/South".
            EXPECT_EQ(d.available_folders(), (QStringList{"Photos", "Photos/South", "Music"}));
            d.findChild<QLineEdit*>("nameEdit")->setText("Southern photos");
            d.findChild<QComboBox*>("destinationCombo")->setCurrentIndex(1);
            // The editor opens with one criterion row already there, on Extension; the GPS row is
            // added to it, and a file has to meet both.
            auto* row = d.criteria_rows()[0].get();
            row->choice->setCurrentText(".jpg");
            auto* gps = d.add_criterion_row("GPS Latitude");
            // Southern latitudes are negative, so "less than 0" picks them.
            gps->op->setCurrentText("less than");
            gps->text->setText("0");
            d.findChild<QPushButton*>("saveButton")->click();
        },
        [](GroupEditorDialog& d) {
            d.findChild<QLineEdit*>("nameEdit")->setText("Joint stereo");
            d.findChild<QComboBox*>("destinationCombo")->setCurrentText("Music");
            auto* row = d.criteria_rows()[0].get();
            // Changing the field refills the value choices from the loaded files, so the row's
            // choice may be used only after this line.
            row->field->setCurrentText("Mode");
            EXPECT_EQ(row->choice->itemText(0), "Joint stereo");
            row->choice->setCurrentText("Joint stereo");
            d.findChild<QPushButton*>("saveButton")->click();
        }};
    std::size_t next = 0;
    // The runner takes the place of the editor's modal run and fills in one group per opening, in
    // the order of the list. at() throws if the editor is opened more often than there are fills.
    page->groups_manager()->set_editor_runner([&](GroupEditorDialog& d) { fills.at(next++)(d); });
    page->findChild<QPushButton*>("addGroupButton")->click();
    page->findChild<QPushButton*>("addGroupButton")->click();
    auto* list = page->findChild<QListWidget*>("groupsList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Southern photos  ->  'South' (by Extension, GPS Latitude)");
    EXPECT_EQ(list->item(1)->text(), "Joint stereo  ->  'Music' (by Mode)");

    answers.yes_no("Start Sorting", true);
    common::ConsoleCapture console;
    button("startSortingButton")->click();
    wait_idle();
    EXPECT_TRUE(fs::exists(in / "Photos/South/paris.jpg"));
    EXPECT_TRUE(fs::exists(in / "trip/plain.jpg")); // no GPS: stays
    EXPECT_TRUE(fs::exists(in / "Music/song.mp3"));
    EXPECT_TRUE(fs::exists(in / "tone.flac"));
    EXPECT_TRUE(fs::exists(in / "notes.txt"));
    const std::string out = console.out();
    EXPECT_TRUE(out.starts_with("Structure that will be given to backend: [[\"Photos\",\"" +
                                common::to_utf8(in) + "\"]"))
        << out;
    EXPECT_NE(out.find("\nGroups to process: [{\"name\":\"Southern photos\""), std::string::npos) << out;
    EXPECT_NE(out.find("Directory created successfully"), std::string::npos);
    // The table lists the files where they now are, with the metadata read at loading.
    EXPECT_EQ(table()->model()->rowCount(), 5);
    const int paris = row_of("paris.jpg");
    // Asserted because a missing file gives row -1, and the cell checks below would then say
    // nothing about the cause.
    ASSERT_GE(paris, 0);
    EXPECT_EQ(cell(paris, "Path"), q(in / "Photos/South/paris.jpg"));
    EXPECT_EQ(cell(paris, "GPS Longitude"), "-2.2944444444444443");
    // The whole run, from loading to moving, must go through without a single warning.
    EXPECT_TRUE(answers.log().filter("warning").isEmpty());
}

TEST_F(Page, SortingRunsOnAWorkerWithACancellableProgressAndEndsWithItsSummary) {
    for (int i = 0; i < 4; ++i)
        dir.write("in/f" + std::to_string(i) + ".txt", "x");
    // Loading is finished before the delay and the probe are set, so the labels collected below
    // come from sorting alone.
    load(dir / "in");
    page->folder_tree_view()->load_structure(Json::parse(R"j({"Out": {}})j"));
    // The first group looks for the name "zzz", matches nothing and passes all four files on. The
    // second has no criteria and takes every file. The work is thus 2 groups times 4 files, from
    // "group 1 of 2, file 1 of 4" to "group 2 of 2, file 4 of 4".
    page->groups_manager()->set_groups(Json::array(
        {Json{{"name", "none"},
              {"destination", common::to_utf8(dir.path())},
              {"criteria", Json::array({Json{{"field", "Name"}, {"operator", "equals"}, {"value", "zzz"}}})}},
         Json{{"name", "all"},
              {"destination", common::to_utf8(dir / "in/Out")},
              {"criteria", Json::array()}}}));
    page->set_progress_delay(0);
    QStringList labels;
    page->set_progress_probe([&](QDialog& dialog) {
        labels << dialog.findChild<QLabel*>("progressLabel")->text();
        EXPECT_NE(dialog.findChild<QPushButton*>("progressCancelButton"), nullptr);
    });
    test::Answers answers;
    answers.yes_no("Start Sorting", true);
    common::ConsoleCapture console;
    button("startSortingButton")->click();
    // The click returns while the run is still going on, so the window stays responsive.
    EXPECT_TRUE(page->is_busy());
    wait_idle();
    // The run is worked out, then shown, then done: each stage reports its own progress.
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first(), "Sorting: group 1 of 2, file 1 of 4");
    EXPECT_TRUE(labels.contains("Sorting: group 2 of 2, file 4 of 4")) << labels.join(" | ").toStdString();
    EXPECT_TRUE(labels.last().startsWith("Moving files: ")) << labels.last().toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(fs::exists(dir / ("in/Out/f" + std::to_string(i) + ".txt")));
    // The same summary goes to the page and to the console; the counts must add up to the four
    // files written above.
    EXPECT_EQ(page->findChild<QLabel*>("sortSummaryLabel")->text(),
              "Sorting finished: 4 moved, 0 left in place (name taken), 0 failed.");
    EXPECT_NE(console.out().find("Sorting finished: 4 moved"), std::string::npos);
}

// Covers a file that leaves the loaded folder, one that moves within it, one whose name is taken
// at the destination and one that is already where its group wants it.
TEST_F(Page, AfterSortingTheTableListsTheFolderAsItNowIs) {
    copy_sample("joint_stereo.mp3", dir / "in/song.mp3");
    dir.write("in/a.txt", "a");
    dir.write("in/b.txt", "b");
    dir.write("in/Text/b.txt", "already there by that name");
    // A second temporary folder, so that the song's destination lies outside the loaded one. Its
    // "new/Music" does not exist yet and has to be created by the run.
    test::TempDir outside;
    load(dir / "in");
    tick("Path");
    page->folder_tree_view()->load_structure(Json::parse(R"j({"Text": {}})j"));
    const Json txt = Json{{"field", "Extension"}, {"operator", "equals"}, {"value", ".txt"}};
    page->groups_manager()->set_groups(Json::array(
        {Json{{"name", "Music"},
              {"destination", common::to_utf8(outside / "new/Music")},
              {"criteria",
               Json::array({Json{{"field", "Mode"}, {"operator", "equals"}, {"value", "Joint stereo"}}})}},
         Json{{"name", "Text"},
              {"destination", common::to_utf8(dir / "in/Text")},
              {"criteria", Json::array({txt})}}}));
    test::Answers answers;
    answers.yes_no("Start Sorting", true);
    common::ConsoleCapture console;
    button("startSortingButton")->click();
    wait_idle();
    // The song left the folder for a destination created at the start; a.txt moved within it;
    // b.txt found its name taken and stayed.
    EXPECT_TRUE(fs::exists(outside / "new/Music/song.mp3"));
    QStringList paths = column_cells("Path");
    // Sorted because the row order after a run is not what is tested. Capital letters come before
    // small ones, so the two paths under "Text" stand ahead of "in/b.txt".
    paths.sort();
    EXPECT_EQ(paths, (QStringList{q(dir / "in/Text/a.txt"), q(dir / "in/Text/b.txt"), q(dir / "in/b.txt")}));
    // The song and a.txt make 2 moved, and in/b.txt is the 1 left in place. Text/b.txt was in its
    // destination from the start and appears in no count.
    EXPECT_EQ(page->findChild<QLabel*>("sortSummaryLabel")->text(),
              "Sorting finished: 2 moved, 1 left in place (name taken), 0 failed. Created the missing "
              "destination " +
                  q(outside / "new/Music") + ".");
}

// No reply for "Start Sorting" is prepared because the refusal comes before that question; the
// single log entry confirms it.
TEST_F(Page, ARelativeDestinationThatIsMissingRefusesTheRunWithTheGroupsName) {
    dir.write("in/a.txt", "a");
    load(dir / "in");
    page->groups_manager()->set_groups(
        Json::array({Json{{"name", "Typed"}, {"destination", "nowhere"}, {"criteria", Json::array()}}}));
    test::Answers answers;
    common::ConsoleCapture console;
    button("startSortingButton")->click();
    wait_idle();
    EXPECT_TRUE(fs::exists(dir / "in/a.txt"));
    // The working folder is the temporary one, so a run that accepted the relative name would have
    // created it here.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    ASSERT_EQ(answers.log().size(), 1);
    EXPECT_EQ(answers.log().first(),
              "warning|Sorting refused|The destination 'nowhere' of group 'Typed' does "
              "not exist; a relative destination would be taken from the working folder.");
}

TEST_F(Page, TheEditorSeesTheFilesNowOnThePage) {
    copy_sample("joint_stereo.mp3", dir / "a/song.mp3");
    copy_sample("mono.mp3", dir / "a/mono.mp3");
    copy_sample("picture.png", dir / "b/pic.png");
    load(dir / "a");
    tick("Bitrate (kbps)");
    click_heading("Bitrate (kbps)");
    QStringList fields, bitrates;
    // Notes what the editor offers and returns without saving, which is why no group exists at the
    // end. Both lists are renewed on each opening, so the second round shows nothing left over
    // from the first folder.
    page->groups_manager()->set_editor_runner([&](GroupEditorDialog& d) {
        fields = d.available_criteria();
        auto* row = d.add_criterion_row("Bitrate (kbps)");
        bitrates.clear();
        // The row has a choice box only when there are values to choose from. For the second
        // folder, where no file has a bitrate, the pointer may be null and the loop then does not
        // run.
        for (int i = 0; row->choice && i < row->choice->count(); ++i)
            bitrates << row->choice->itemText(i);
    });
    page->findChild<QPushButton*>("addGroupButton")->click();
    EXPECT_TRUE(fields.contains("Mode"));
    EXPECT_EQ(bitrates, (QStringList{"32.0", "64.0"}));
    load(dir / "b");
    page->findChild<QPushButton*>("addGroupButton")->click();
    EXPECT_FALSE(fields.contains("Mode"));
    EXPECT_TRUE(fields.contains("Color Space"));
    EXPECT_TRUE(bitrates.isEmpty());
    EXPECT_EQ(page->groups_manager()->get_groups(), Json::array()); // the editor was closed without saving
}

// No editor runner is set here, so the dialog opens the way it does for a user.
TEST_F(Page, TheEditorOpensModalAndAddReturnsOnlyOnceItIsClosed) {
    bool was_modal = false;
    // The timer must be set before the click, because the click does not return while the dialog
    // is open. The callback runs inside the dialog's own event loop, finds it as the active modal
    // widget, and closes it with Save.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<GroupEditorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        was_modal = d->isModal();
        d->findChild<QLineEdit*>("nameEdit")->setText("Modal");
        // The destination can be typed freely; it need not be one of the drawn folders.
        d->findChild<QComboBox*>("destinationCombo")->setCurrentText("/somewhere");
        d->findChild<QPushButton*>("saveButton")->click();
    });
    page->findChild<QPushButton*>("addGroupButton")->click();
    EXPECT_TRUE(was_modal);
    ASSERT_EQ(page->groups_manager()->get_groups().size(), 1u);
    EXPECT_EQ(page->groups_manager()->get_groups()[0]["name"], "Modal");
}

TEST_F(Page, GroupButtonsEditDeleteAndReorderTheSelectedGroup) {
    auto* list = page->findChild<QListWidget*>("groupsList");
    const auto named = [](const char* n) {
        return Json{{"name", n}, {"destination", std::string("/out/") + n}, {"criteria", Json::array()}};
    };
    page->groups_manager()->set_groups(Json::array({named("one"), named("two"), named("three")}));
    int runs = 0;
    // Checks that the editor opens with the values of the selected group, then changes just the
    // name, so the destination can be checked for staying as it was.
    page->groups_manager()->set_editor_runner([&](GroupEditorDialog& d) {
        ++runs;
        EXPECT_EQ(d.findChild<QLineEdit*>("nameEdit")->text(), "two");
        EXPECT_EQ(d.findChild<QComboBox*>("destinationCombo")->currentText(), "/out/two");
        d.findChild<QLineEdit*>("nameEdit")->setText("TWO");
        d.findChild<QPushButton*>("saveButton")->click();
    });
    // Without a selection nothing happens.
    for (const char* b : {"editGroupButton", "deleteGroupButton", "moveUpButton", "moveDownButton"})
        page->findChild<QPushButton*>(b)->click();
    // None of the four buttons may open the editor or change the groups while nothing is selected.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(page->groups_manager()->get_groups().size(), 3u);

    // The group "two", second of three, is the one that all following steps act on.
    list->item(1)->setSelected(true);
    page->findChild<QPushButton*>("editGroupButton")->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(page->groups_manager()->get_groups()[1]["name"], "TWO");
    EXPECT_EQ(page->groups_manager()->get_groups()[1]["destination"],
              "/out/two"); // a full path stays as it was
    // The order goes from one, TWO, three to TWO, one, three, and after two steps down to one,
    // three, TWO. The selection has to travel with the group, since each further click acts on
    // whatever is selected.
    page->findChild<QPushButton*>("moveUpButton")->click();
    page->findChild<QPushButton*>("moveUpButton")->click(); // already first: nothing
    EXPECT_EQ(list->item(0)->text(), "TWO  ->  'two' (no rules)");
    EXPECT_TRUE(list->item(0)->isSelected());
    page->findChild<QPushButton*>("moveDownButton")->click();
    page->findChild<QPushButton*>("moveDownButton")->click();
    page->findChild<QPushButton*>("moveDownButton")->click(); // already last: nothing
    EXPECT_EQ(page->groups_manager()->get_groups()[2]["name"], "TWO");
    EXPECT_TRUE(list->item(2)->isSelected());
    // TWO is still selected at the end of the list, so it is the one removed. The stored groups
    // and the list widget must agree on the two that are left.
    page->findChild<QPushButton*>("deleteGroupButton")->click();
    EXPECT_EQ(page->groups_manager()->get_groups().size(), 2u);
    EXPECT_EQ(list->count(), 2);
}

} // namespace
} // namespace tessaly
