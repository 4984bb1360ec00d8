/*
 * Runs the desktop organizer against a temporary folder and a fake icon view, then checks the
 * report, the files on disk, the icon placements and the console text. Most tests build a JSON
 * config of zones and rules, pass it to organize_desktop through the fixture and compare what each
 * rule did with each file. Rules act in their listed order and share one set of candidate files,
 * so many results depend on what an earlier rule moved, placed or failed to take. The remaining
 * tests call zone_grid, move_files_to_folder, is_valid_path and platform::desktop_folder directly.
 */
#include "back_function/desktop/organize.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "platform/fake/fake_desktop_list_view.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::desktop {
namespace {
namespace fs = std::filesystem;
using platform::FakeDesktopListView;
using Placement = FakeDesktopListView::Placement;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The coordinates are two corners, not a corner and a size: zone(10, 20, 360, 270) is 350 wide and
// 250 high. Rules refer to a zone by its key in desktop_zones, so tests must store it under the
// name their rules use.
Json zone(long long x1, long long y1, long long x2, long long y2, long long spacing = 100) {
    return {{"name", "Z"}, {"color", "#12ab34"}, {"coords", {x1, y1, x2, y2}}, {"spacing", spacing}};
}

// The value is text even for a size rule. An empty value with "contains" matches every file name,
// which the tests use as a catch-all rule.
Json rule(const char* criterion, const char* op, const char* value, const std::string& destination) {
    return {{"criterion", criterion}, {"operator", op}, {"value", value}, {"destination", destination}};
}

// Zones are an object keyed by zone name, while rules are an array whose order decides which rule
// gets a file first.
Json config_with(Json zones, Json rules) {
    return {{"desktop_zones", std::move(zones)},
            {"desktop_rules", std::move(rules)},
            {"desktop_settings", {{"check_frequency", 1}, {"enabled", true}}}};
}

// Keeps the outcomes' order, so comparing with ElementsAre also checks the order in which files
// were handled.
std::vector<std::string> names_of(const std::vector<Outcome>& outcomes) {
    std::vector<std::string> names;
    for (const auto& o : outcomes)
        names.push_back(o.file_name);
    return names;
}

// A desktop folder whose icons show their file names, in name order, as a desktop of plain files does.
class OrganizeDesktop : public ::testing::Test {
protected:
    // The folder has to exist before a run, because organize_desktop throws when it cannot list
    // it. The lambda lists the folder afresh at each reading, so icon indices shift once a file
    // has been moved away, as they would on a real desktop.
    OrganizeDesktop() {
        fs::create_directory(desktop);
        view.read_items = [this] { return platform::items_of_folder(desktop); };
    }

    // Each file holds its own name as content, so a test can recognise it after a move.
    void put(std::initializer_list<const char*> names) {
        for (const char* name : names)
            dir.write(std::string("Desktop/") + name, name);
    }

    // Leaves the stop token, the recorder and the minimum file age at their defaults. Tests that
    // need one of these call organize_desktop themselves.
    RunReport run(const Json& config) { return organize_desktop(config, view, desktop); }

    test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path desktop = dir / "Desktop";
    FakeDesktopListView view;
    // Collects output over the whole test, so text from several runs adds up and can be counted.
    common::ConsoleCapture console;
};

// The rule would match a.txt, so the absence of Out shows that the run returned before it applied
// any rule. The missing view is reported by a console line and an empty report, not by an
// exception.
TEST_F(OrganizeDesktop, WithoutAListViewNothingIsTouched) {
    put({"a.txt"});
    view.found = false;
    const auto report =
        run(config_with(Json::object(), {rule("name", "contains", "", common::to_utf8(dir / "Out"))}));
    EXPECT_TRUE(report.empty());
    EXPECT_TRUE(fs::exists(desktop / "a.txt"));
    EXPECT_FALSE(fs::exists(dir / "Out"));
    EXPECT_EQ(view.refreshes, 0);
    EXPECT_EQ(console.out(), "Error: Could not find desktop ListView\n");
}

TEST_F(OrganizeDesktop, WithNoRulesItOnlyReadsAndRefreshes) {
    put({"a.txt", "b.png"});
    EXPECT_TRUE(run(config_with(Json::object(), Json::array())).empty());
    // A config without zones and rules counts as one with empty lists and raises no error.
    EXPECT_TRUE(run(Json::object()).empty()); // both members missing
    EXPECT_TRUE(view.placements.empty());
    // One refresh per run, even though neither run changed anything.
    EXPECT_EQ(view.refreshes, 2);
    EXPECT_EQ(console.out(),
              "Desktop ListView handle: 4242\nReading desktop items...\nFound 2 desktop icons\n"
              "Desktop ListView handle: 4242\nReading desktop items...\nFound 2 desktop icons\n");
}

// One zone and the number of files offered to it. Each placement is icon index, x, y. Files are
// called f0.txt, f1.txt and so on, so with fewer than ten of them name order and index order
// agree.
struct GridCase {
    const char* label;
    Json zone;
    int files;
    std::vector<Placement> placements;
    bool warned;
};

// Lets GoogleTest print the label for a failing case instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const GridCase& c) {
    return out << c.label;
}

class ZoneGridPlacement : public OrganizeDesktop, public ::testing::WithParamInterface<GridCase> {};

TEST_P(ZoneGridPlacement, FillsSlotsRowByRowAndWarnsWhenFull) {
    const GridCase& c = GetParam();
    for (int i = 0; i < c.files; ++i)
        dir.write("Desktop/f" + std::to_string(i) + ".txt", "x");
    const auto report = run(config_with({{"Z", c.zone}}, {rule("extension", "equals", ".txt", "Z")}));

    EXPECT_EQ(view.placements, c.placements);
    // An assertion rather than an expectation, because at("Z") on the next line would throw if the
    // key were missing.
    ASSERT_EQ(report.count("Z"), 1u);
    // Files left without a slot get no outcome: seven files in a zone of six slots give six
    // entries.
    EXPECT_EQ(report.at("Z").size(), c.placements.size());
    const std::string warning = "Warning: Not enough space in zone 'Z' for all files\n";
    EXPECT_EQ(console.out().find(warning) != std::string::npos, c.warned);
    // The first and the last match are the same position when the text occurs once, and both are
    // npos when it does not occur.
    EXPECT_EQ(console.out().find(warning), console.out().rfind(warning)); // once per rule at most
}

// The first case is 350 by 250 with spacing 100, so 3 columns and 2 rows: x runs through 10, 110,
// 210, then y goes from 20 to 120, and the seventh file causes the warning. A zone narrower than
// its spacing, or one with a negative width, still offers one slot at its first corner. Without
// coordinates the slot is at 0, 0. The labels become test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneGridPlacement,
    ::testing::Values(
        GridCase{"ThreeBySixHoldsSixOfSeven",
                 zone(10, 20, 360, 270),
                 7,
                 {{0, 10, 20}, {1, 110, 20}, {2, 210, 20}, {3, 10, 120}, {4, 110, 120}, {5, 210, 120}},
                 true},
        GridCase{"ExactFitNeedsNoWarning", zone(0, 0, 200, 100), 2, {{0, 0, 0}, {1, 100, 0}}, false},
        GridCase{"NarrowerThanSpacingStillHasOneSlot", zone(5, 5, 55, 45), 2, {{0, 5, 5}}, true},
        GridCase{"DrawnRightToLeftHasOneSlot", zone(300, 300, 100, 100), 1, {{0, 300, 300}}, false},
        GridCase{"OwnSpacing", zone(0, 0, 100, 100, 50), 3, {{0, 0, 0}, {1, 50, 0}, {2, 0, 50}}, false},
        GridCase{"DefaultsForAMissingRecordPart", Json{{"color", "#000000"}}, 2, {{0, 0, 0}}, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Division drops the remainder, so 350 / 100 gives 3 and 250 / 100 gives 2. Results below 1 are
// raised to 1: 99 / 100 is 0, and 350 / -100 is negative. Zero has no quotient to raise, hence the
// exception.
TEST(ZoneGrid, CountsWholeSpacingsAndRefusesSpacingZero) {
    EXPECT_EQ(zone_grid(350, 250, 100), (ZoneGrid{3, 2}));
    EXPECT_EQ(zone_grid(99, 1, 100), (ZoneGrid{1, 1}));
    EXPECT_EQ(zone_grid(350, 250, -100), (ZoneGrid{1, 1}));
    EXPECT_THROW(zone_grid(350, 250, 0), std::invalid_argument);
}

TEST_F(OrganizeDesktop, TheFirstRuleThatMovesOrPlacesAFileOwnsIt) {
    put({"a.txt", "b.txt", "c.png", "d.jpg"});
    const fs::path archive = dir / "Archive" / "Texts";
    // Makes the first rule's move of b.txt fail, which is what leaves that file free for the
    // second rule.
    dir.write("Archive/Texts/b.txt", "already there");
    const Json config = config_with({{"Z", zone(0, 0, 400, 100)}},
                                    {rule("extension", "equals", ".txt", common::to_utf8(archive)),
                                     rule("name", "contains", "", "Z"),
                                     rule("name", "contains", "", common::to_utf8(dir / "Never"))});
    const auto report = run(config);

    EXPECT_TRUE(fs::exists(archive / "a.txt"));
    EXPECT_EQ(test::read_file(archive / "b.txt"), "already there");
    EXPECT_TRUE(fs::exists(desktop / "b.txt"));
    // Folder rules report under "Folder: " plus the destination, zone rules under the bare zone
    // name.
    const auto& moves = report.at("Folder: " + common::to_utf8(archive));
    EXPECT_THAT(moves, ElementsAre(Outcome{"a.txt", true, std::nullopt, {}, {}},
                                   Outcome{"b.txt", false, "File already exists", {}, {}}));
    // The failed move leaves b.txt to the zone rule; the moved a.txt is no candidate any more.
    EXPECT_THAT(names_of(report.at("Z")), ElementsAre("b.txt", "c.png", "d.jpg"));
    // The icons were read again after the move, so the indices are those of the desktop without a.txt.
    EXPECT_EQ(view.item_readings, 2);
    EXPECT_THAT(view.placements, ElementsAre(Placement{0, 0, 0}, Placement{1, 100, 0}, Placement{2, 200, 0}));
    // Every file was owned by an earlier rule, so the last rule has no candidates and creates nothing.
    EXPECT_FALSE(fs::exists(dir / "Never"));
    // The refresh comes once per run, not once per rule or per placed icon.
    EXPECT_EQ(view.refreshes, 1);
}

// The zone is 200 by 100, so it has two slots. The first rule puts a.png at x 0, the second
// continues with b.jpg at x 100 and finds no slot for c.jpg. If the slot count restarted with each
// rule, b.jpg would land on top of a.png.
TEST_F(OrganizeDesktop, LaterRulesForTheSameZoneGoOnAfterTheUsedSlots) {
    put({"a.png", "b.jpg", "c.jpg"});
    const auto report =
        run(config_with({{"Z", zone(0, 0, 200, 100)}},
                        {rule("extension", "equals", ".png", "Z"), rule("name", "contains", "", "Z")}));
    EXPECT_THAT(view.placements, ElementsAre(Placement{0, 0, 0}, Placement{1, 100, 0}));
    EXPECT_THAT(names_of(report.at("Z")), ElementsAre("a.png", "b.jpg"));
    EXPECT_THAT(console.out(), HasSubstr("Warning: Not enough space in zone 'Z' for all files\n"));
    EXPECT_EQ(view.item_readings, 1); // nothing moved, so the first reading stays good
}

TEST_F(OrganizeDesktop, AnIconMissingOrRefusedUsesItsSlotAndStaysACandidate) {
    put({"a.txt", "b.lnk", "c.txt"});
    // Without the callback the fake answers from the fixed items below, which lets an icon's text
    // differ from its file name.
    view.read_items = nullptr;
    view.items = {{"a.txt", 0}, {"b", 1}, {"c.txt", 2}}; // the shell hides the shortcut's extension
    // Index 2 is c.txt, so its icon is found but the view declines to move it.
    view.refused_indices = {2};
    const fs::path out = dir / "Out";
    const auto report =
        run(config_with({{"Z", zone(0, 0, 300, 100)}}, {rule("name", "contains", "", "Z"),
                                                        rule("name", "contains", "", common::to_utf8(out))}));

    // Both failures keep the coordinates they were meant for. c.txt is tried at 200, not 100,
    // because b.lnk used up the second slot although no icon was found for it.
    EXPECT_THAT(report.at("Z"), ElementsAre(Outcome{"a.txt", true, std::nullopt, 0, 0},
                                            Outcome{"b.lnk", false, std::nullopt, 100, 0},
                                            Outcome{"c.txt", false, std::nullopt, 200, 0}));
    // The refused position does not appear here, so the list holds just the icon that really
    // moved.
    EXPECT_THAT(view.placements, ElementsAre(Placement{0, 0, 0}));
    EXPECT_THAT(console.out(), HasSubstr("✗ b.lnk - not found in desktop items\n"));
    EXPECT_THAT(console.out(), HasSubstr("✗ c.txt - failed to set position\n"));
    // Neither failure owned its file, so the folder rule takes both.
    EXPECT_TRUE(fs::exists(out / "b.lnk"));
    // c.txt shows that a refused placement leaves a file as free for later rules as a missing icon
    // does.
    EXPECT_TRUE(fs::exists(out / "c.txt"));
    EXPECT_TRUE(fs::exists(desktop / "a.txt"));
}

// Rules are numbered from 1 in the messages. The second rule has no destination member at all and
// is reported with an empty one. Skipping does not end the run: the third rule still moves the
// file.
TEST_F(OrganizeDesktop, ARuleWithAnUnknownDestinationIsSkippedWithALine) {
    put({"a.txt"});
    const fs::path out = dir / "Out";
    run(config_with(Json::object(), {rule("name", "contains", "", "Work"),
                                     {{"criterion", "name"}},
                                     rule("name", "contains", "", common::to_utf8(out))}));
    EXPECT_THAT(console.out(),
                HasSubstr("Rule 1: Destination 'Work' is neither a zone nor a valid path (skipping)\n"));
    EXPECT_THAT(console.out(),
                HasSubstr("Rule 2: Destination '' is neither a zone nor a valid path (skipping)\n"));
    EXPECT_TRUE(fs::exists(out / "a.txt"));
}

// Once a.txt has been moved, only the folder Projects is left. It is no candidate, so the zone
// rule has nothing to do and its key does not appear in the report.
TEST_F(OrganizeDesktop, FoldersOnTheDesktopAreNeverMovedOrPlaced) {
    put({"a.txt"});
    fs::create_directory(desktop / "Projects");
    const fs::path out = dir / "Out";
    const auto report =
        run(config_with({{"Z", zone(0, 0, 300, 300)}}, {rule("name", "contains", "", common::to_utf8(out)),
                                                        rule("name", "contains", "", "Z")}));
    EXPECT_TRUE(fs::is_directory(desktop / "Projects"));
    EXPECT_THAT(names_of(report.at("Folder: " + common::to_utf8(out))), ElementsAre("a.txt"));
    EXPECT_EQ(report.count("Z"), 0u);
    EXPECT_TRUE(view.placements.empty());
}

// A leading dot or a trailing tilde keeps a file out. The lock file and report.odt~ both contain
// "report", so without that filter the first rule would take them too, and the lock file, sorting
// first, would get the slot at x 0.
TEST_F(OrganizeDesktop, HiddenFilesNeitherTakeSlotsNorMove) {
    put({".~lock.report.odt#", ".hidden", "report.odt", "report.odt~"});
    const std::string out = common::to_utf8(dir / "Out");
    const auto report =
        run(config_with({{"Z", zone(0, 0, 300, 100)}},
                        {rule("name", "contains", "report", "Z"), rule("name", "contains", "", out)}));
    ASSERT_EQ(report.at("Z").size(), 1u);
    EXPECT_EQ(report.at("Z")[0].file_name, "report.odt");
    EXPECT_EQ(report.at("Z")[0].x, 0) << "the lock file took no slot before it";
    // The zone rule already owns report.odt and the other files are hidden, so the catch-all rule
    // has no candidates and gets no report entry.
    EXPECT_FALSE(report.contains("Folder: " + out));
    EXPECT_FALSE(fs::exists(dir / "Out")) << "no folder is made for a rule that moved nothing";
    for (const char* name : {".~lock.report.odt#", ".hidden", "report.odt~"})
        EXPECT_TRUE(fs::exists(desktop / name)) << name;
}

// Each rule is tested against three files but may warn only once. The three rules fail in
// different parts: the criterion, the value and the operator.
TEST_F(OrganizeDesktop, ARuleThatCannotBeTestedWarnsOncePerRun) {
    put({"a.txt", "b.txt", "c.txt"});
    const std::string out = common::to_utf8(dir / "Out");
    const auto config = config_with(Json::object(), {rule("colour", "equals", "red", out),
                                                     rule("size", "greater than", "10 MB", out),
                                                     rule("name", "starts with", "a", out)});
    run(config);
    for (const char* line : {"Warning: Unknown criterion 'colour'\n",
                             "Warning: '10 MB' is not a number of bytes, so the rule does not match\n",
                             "Warning: Unknown operator 'starts with'\n"})
        EXPECT_EQ(test::count_of(console.out(), line), 1u) << line << console.out();
    // The memory of given warnings lasts for one run, so the second run repeats them.
    run(config); // and once again in the next run
    EXPECT_EQ(test::count_of(console.out(), "Warning: Unknown criterion 'colour'\n"), 2u);
}

TEST_F(OrganizeDesktop, AFailedFolderMoveSaysWhy) {
    put({"a.txt"});
    const auto out = dir / "Out";
    // A file of the same name in the destination makes the move fail, since a move does not
    // overwrite.
    dir.write("Out/a.txt", "older");
    run(config_with(Json::object(), {rule("name", "contains", "", common::to_utf8(out))}));
    EXPECT_THAT(console.out(),
                HasSubstr("✗ a.txt - not moved to '" + common::to_utf8(out) + "': File already exists\n"));
}

TEST_F(OrganizeDesktop, AMissingDesktopFolderEndsTheRunBeforeTheListViewIsSought) {
    // Works because the folder is still empty: fs::remove does not delete a directory with
    // content.
    fs::remove(desktop);
    EXPECT_THROW(run(config_with(Json::object(), Json::array())), std::runtime_error);
    // No lookup of the list view shows that the folder is read first.
    EXPECT_EQ(view.handle_lookups, 0);
}

// The spacing is examined only when the rule for that zone is reached. By then the first rule has
// moved a.txt, and the exception does not undo that.
TEST_F(OrganizeDesktop, AZoneWithSpacingZeroEndsTheRunAndEarlierMovesStay) {
    put({"a.txt", "b.png"});
    const fs::path out = dir / "Out";
    EXPECT_ANY_THROW(run(config_with({{"Z", zone(0, 0, 300, 300, 0)}},
                                     {rule("extension", "equals", ".txt", common::to_utf8(out)),
                                      rule("extension", "equals", ".png", "Z")})));
    EXPECT_TRUE(fs::exists(out / "a.txt"));
    EXPECT_TRUE(view.placements.empty());
}

// The stop is requested before the call, so the run ends ahead of its first rule. It returns
// normally: an exception would fail this test.
TEST_F(OrganizeDesktop, AStopRequestEndsTheRunBeforeTheNextRule) {
    put({"a.txt"});
    std::stop_source stop;
    stop.request_stop();
    const fs::path out = dir / "Out";
    organize_desktop(config_with(Json::object(), {rule("name", "contains", "", common::to_utf8(out))}), view,
                     desktop, stop.get_token());
    EXPECT_TRUE(fs::exists(desktop / "a.txt"));
}

class MoveFilesToFolder : public ::testing::Test {
protected:
    test::TempDir dir;
    common::ConsoleCapture console;
};

TEST_F(MoveFilesToFolder, CreatesTheFolderAndNeverReplacesAFile) {
    const auto a = dir.write("src/a.txt", "A");
    const auto b = dir.write("src/b.txt", "B");
    const auto c = dir.write("src/c.txt", "C");
    const fs::path target = dir / "x" / "y" / "z";
    dir.write("x/y/z/b.txt", "older B");

    // The files are passed out of name order to show that outcomes follow the input order. b.txt
    // fails in the middle and a.txt is still moved after it.
    const auto outcomes = move_files_to_folder({c, b, a}, common::to_utf8(target));
    EXPECT_THAT(outcomes, ElementsAre(Outcome{"c.txt", true, std::nullopt, {}, {}},
                                      Outcome{"b.txt", false, "File already exists", {}, {}},
                                      Outcome{"a.txt", true, std::nullopt, {}, {}}));
    EXPECT_EQ(test::read_file(target / "a.txt"), "A");
    EXPECT_EQ(test::read_file(target / "b.txt"), "older B");
    // A refused move must leave the source as it was, not just the file in the destination.
    EXPECT_EQ(test::read_file(b), "B");
    EXPECT_FALSE(fs::exists(a));
    // A file that fails is reported only through its outcome here; the console line about it comes
    // from organize_desktop.
    EXPECT_EQ(console.out(), "");
}

// A plain file stands where the parent folder would be, so the destination cannot be created. The
// error text comes from the system and may differ between platforms, so the test compares the
// console line with the outcome's own text instead of a fixed string.
TEST_F(MoveFilesToFolder, AFolderThatCannotBeMadeFailsEveryFileAndMovesNothing) {
    const auto a = dir.write("src/a.txt", "A");
    const auto b = dir.write("src/b.txt", "B");
    dir.write("blocker", "a file where a folder should go");
    const auto outcomes = move_files_to_folder({a, b}, common::to_utf8(dir / "blocker" / "sub"));
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& o : outcomes) {
        EXPECT_FALSE(o.success);
        ASSERT_TRUE(o.error);
        EXPECT_THAT(console.out(), HasSubstr("Error creating destination folder: " + *o.error + "\n"));
    }
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

TEST_F(MoveFilesToFolder, AfterAStopRequestTheFilesStayWhereTheyAre) {
    const auto a = dir.write("src/a.txt", "A");
    std::stop_source stop;
    stop.request_stop();
    const auto outcomes = move_files_to_folder({a}, common::to_utf8(dir / "out"), stop.get_token());
    // A stopped move still gives an outcome for the file, with a reason, so callers can tell which
    // files were left.
    EXPECT_THAT(outcomes, ElementsAre(Outcome{"a.txt", false, "Stopped before the move", {}, {}}));
    EXPECT_TRUE(fs::exists(a));
}

TEST(DesktopFolder, ComesFromTheUsersXdgFoldersElseHomeDesktop) {
#ifdef _WIN32
    GTEST_SKIP() << "the desktop folder comes from the shell's known folders on Windows, not from XDG's";
#endif
    test::TempDir home;
    // Both variables have to point into the temporary folder, or the settings of the user running
    // the tests would decide the result.
    test::ScopedEnv home_env("HOME", home.path().string());
    test::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());
    EXPECT_EQ(platform::desktop_folder(), home / "Desktop") << "without user-dirs.dirs";
    home.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                         "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    // The two different answers within one test show that the folder is worked out at each call,
    // with $HOME in the entry replaced by the home folder.
    EXPECT_EQ(platform::desktop_folder(), home / "Schreibtisch");
}

TEST(IsValidPath, NeedsASeparatorAndAnAbsolutePathOrSomethingThatExists) {
    test::TempDir dir;
    // The relative cases below are looked up from the working directory, so it has to be the
    // folder that holds rel/sub.
    test::ScopedCwd cwd(dir.path());
    fs::create_directories(dir / "rel" / "sub");
#ifndef _WIN32
    fs::create_directory(dir / "a:b"); // on Windows a name cannot hold a colon
#endif
    // Outside Windows a colon counts as a separator: "a:b" exists and passes, while "c:d" does not
    // exist and fails. "rel" exists but has no separator, so it is treated as a possible zone
    // name. "rel/none" has a separator but is neither absolute nor present.
    struct {
        const char* destination;
        bool folder;
    } cases[] = {
#ifdef _WIN32
        // Absolute is a drive or a share followed by a root there; "a:b" is B on drive A:.
        {"/nowhere/at/all", false},
        {"C:/nowhere/at/all", true},
        {"\\\\server\\share\\x", true},
        {"\\\\server", false},
        {"a:b", false},
        {"Zone\\1", false},
        {"rel\\sub", true},
#else
        {"/nowhere/at/all", true},
        {"a:b", true},
        {"Zone\\1", false},
#endif
        {"rel/sub", true},
        {"rel/none", false},
        {"Work", false},
        {"rel", false},
        {"c:d", false},
        {"", false}};
    for (const auto& c : cases) {
        // Adds the destination to a failure message, which would otherwise not tell which row
        // failed.
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(is_valid_path(c.destination), c.folder);
    }
}

TEST_F(OrganizeDesktop, FilesStillBeingWrittenStayUntilALaterRunWhichTheConsoleSaysOnce) {
    put({"old.txt", "fresh.txt", "setup.exe.crdownload"});
    // Two hours is well past the one-hour minimum age used below, while fresh.txt keeps the time
    // at which it was just written.
    const auto aged = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(desktop / "old.txt", aged);
    fs::last_write_time(desktop / "setup.exe.crdownload", aged);
    const auto out = dir / "Out";
    const Json config = config_with(Json::object(), {rule("name", "contains", "", common::to_utf8(out))});
    // The second run meets the same two waiting files and must not print their lines again.
    for (int run = 0; run < 2; ++run)
        organize_desktop(config, view, desktop, {}, nullptr, std::chrono::hours(1));
    EXPECT_TRUE(fs::exists(out / "old.txt"));
    EXPECT_TRUE(fs::exists(desktop / "fresh.txt"));
    // This file is old enough, so it is its .crdownload ending that holds it back, not its age.
    EXPECT_TRUE(fs::exists(desktop / "setup.exe.crdownload"));
    EXPECT_EQ(test::count_of(console.out(), "fresh.txt - still being written"), 1u) << console.out();
    EXPECT_EQ(test::count_of(console.out(), "setup.exe.crdownload - still being written"), 1u)
        << console.out();

    // Ageing the file is the only change before the third run, so its move there shows that
    // waiting files are looked at again each time.
    fs::last_write_time(desktop / "fresh.txt", aged);
    organize_desktop(config, view, desktop, {}, nullptr, std::chrono::hours(1));
    EXPECT_EQ(test::read_file(out / "fresh.txt"), "fresh.txt");
    EXPECT_TRUE(fs::exists(desktop / "setup.exe.crdownload"));
}

// The folder cannot be created below a plain file, so all three runs fail in the same way. Unlike
// the warnings about rules that cannot be tested, which return with each run, this message is
// remembered from one call of organize_desktop to the next.
TEST_F(OrganizeDesktop, AMoveFailingAtEveryRunIsOneConsoleLine) {
    put({"a.txt"});
    const auto blocker = dir.write("Blocker", "a file where the folder should be");
    const Json config =
        config_with(Json::object(), {rule("name", "contains", "", common::to_utf8(blocker / "sub"))});
    for (int run = 0; run < 3; ++run)
        organize_desktop(config, view, desktop);
    EXPECT_EQ(test::count_of(console.out(), "✗ a.txt - not moved"), 1u) << console.out();
    EXPECT_TRUE(fs::exists(desktop / "a.txt"));
}

} // namespace
} // namespace tessaly::desktop
