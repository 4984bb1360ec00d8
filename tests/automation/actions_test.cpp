/*
 * Checks the Move and Rename actions on real files in a temporary folder. A test typically writes
 * some files, runs an action directly or through whole passes, and then compares the names and
 * contents left behind, often with the captured log lines as well. The fixture lets Info lines
 * through so that successes can be seen, and a parameterized fixture built on it runs each
 * template ten times over. The rule behind many of the tests is that an existing file is never
 * replaced.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/log.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using test::Json;

// GoogleTest builds a new fixture for each test, so files and captured lines do not carry over.
// The log threshold is set by a free function and outlives the fixture, so TearDown puts it back
// to Warning.
class Actions : public ::testing::Test {
protected:
    void SetUp() override { set_log_threshold(Level::Info); }
    void TearDown() override { set_log_threshold(Level::Warning); }
    test::TempDir dir;
    common::ConsoleCapture console;
};

// With a.txt and a_1.txt taken, the count goes on to a_2.txt, and both older files must keep their
// text.
TEST_F(Actions, MoveCountsUpPastTakenNamesAndNeverReplaces) {
    const auto dest = dir / "dest";
    dir.write("dest/a.txt", "old");
    dir.write("dest/a_1.txt", "older");
    const auto src = dir.write("in/a.txt", "new");
    EXPECT_TRUE(move_file_action(src.string(), Json(dest.string())));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(test::read_file(dest / "a.txt"), "old");
    EXPECT_EQ(test::read_file(dest / "a_1.txt"), "older");
    EXPECT_EQ(test::read_file(dest / "a_2.txt"), "new");
    EXPECT_NE(console.err().find("INFO:root:[Move] SUCCESS: " + src.string() + " -> " +
                                 (dest / "a_2.txt").string()),
              std::string::npos);

    // A name without an extension gets the number at its very end.
    const auto dotless = dir.write("in/README", "r");
    dir.write("dest/README", "x");
    EXPECT_TRUE(move_file_action(dotless.string(), Json(dest.string())));
    EXPECT_EQ(test::read_file(dest / "README_1"), "r");
}

TEST_F(Actions, MoveCreatesTheDestinationWithItsParents) {
    const auto src = dir.write("in/photo.JPG", "p");
    const auto dest = dir / "x" / "y" / "z";
    EXPECT_TRUE(move_file_action(src.string(), Json(dest.string())));
    EXPECT_EQ(test::read_file(dest / "photo.JPG"), "p");
}

// An empty string and null both stand for no destination. The threshold goes up to Warning here,
// so the empty output proves that no warning or error was written, but says nothing of Info lines.
TEST_F(Actions, MoveWithoutADestinationDoesNothingQuietly) {
    const auto src = dir.write("in/a.txt", "a");
    set_log_threshold(Level::Warning);
    EXPECT_FALSE(move_file_action(src.string(), Json("")));
    EXPECT_FALSE(move_file_action(src.string(), Json(nullptr)));
    EXPECT_TRUE(fs::exists(src));
    EXPECT_EQ(console.err(), "");
}

// The two calls fail for different reasons, a destination that is a plain file and one that is an
// array instead of a string, so both are logged.
TEST_F(Actions, MoveFailureIsOneErrorLineAndTheFileStays) {
    const auto src = dir.write("in/a.txt", "a");
    const auto not_a_folder = dir.write("plain-file", "f");
    EXPECT_FALSE(move_file_action(src.string(), Json(not_a_folder.string())));
    EXPECT_FALSE(move_file_action(src.string(), Json::array({"x"})));
    EXPECT_TRUE(fs::exists(src));
    EXPECT_EQ(test::count_of(console.err(), "ERROR:root:[Move] ERROR: "), 2u) << console.err();
}

// The captured text is not emptied between the steps, so the counts are running totals: three
// equal failures give 1, a failure after a success makes it 2, and a new reason makes it 3.
TEST_F(Actions, AMoveFailingAtEveryPassIsOneErrorLineUntilItsReasonChanges) {
    const auto src = dir.write("in/a.txt", "a");
    const auto not_a_folder = dir.write("plain-file", "f");
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(move_file_action(src.string(), Json(not_a_folder.string())));
    EXPECT_EQ(test::count_of(console.err(), "ERROR:root:[Move] ERROR: "), 1u) << console.err();
    // Once it has moved, a later failure is told again.
    EXPECT_TRUE(move_file_action(src.string(), Json((dir / "out").string())));
    // The successful move took the source away, so it is written anew for the next failure.
    dir.write("in/a.txt", "again");
    EXPECT_FALSE(move_file_action(src.string(), Json(not_a_folder.string())));
    EXPECT_EQ(test::count_of(console.err(), "ERROR:root:[Move] ERROR: "), 2u) << console.err();
    EXPECT_FALSE(move_file_action(src.string(), Json::array({"x"}))); // another reason is told
    EXPECT_EQ(test::count_of(console.err(), "ERROR:root:[Move] ERROR: "), 3u) << console.err();
}

// Rename numbers its names as _(1), _(2), unlike the bare _1 of Move. The template names only the
// stem, and .txt comes from the file: report.txt and report_(1).txt are taken, so the result is
// report_(2).txt.
TEST_F(Actions, RenameCountsUpWithBracketsAndNeverReplaces) {
    const auto folder = dir / "f";
    dir.write("f/report.txt", "taken");
    dir.write("f/report_(1).txt", "taken too");
    const auto src = dir.write("f/draft.txt", "mine");
    rename_file_with_template(src.string(), Json("report"));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(test::read_file(folder / "report.txt"), "taken");
    EXPECT_EQ(test::read_file(folder / "report_(2).txt"), "mine");
    EXPECT_NE(console.err().find("INFO:root:[Rename] SUCCESS: draft.txt -> report_(2).txt"),
              std::string::npos);
}

// The capitals of .JPG must survive. The separator of the last part is not written either: the
// result is holiday.JPG, not holiday_.JPG.
TEST_F(Actions, RenameKeepsTheExtensionAsItIs) {
    const auto src = dir.write("f/Photo.JPG", "p");
    rename_file_with_template(src.string(),
                              Json::parse(R"([{"type": "text", "value": "holiday", "separator": "_"}])"));
    EXPECT_TRUE(fs::exists(dir / "f" / "holiday.JPG"));
}

// The template yields the name the file already has. Were the file's own name counted as taken,
// the result would be keep_(1).txt.
TEST_F(Actions, RenameToTheSameNameDoesNothingAndSaysNothing) {
    const auto src = dir.write("f/keep.txt", "k");
    rename_file_with_template(src.string(), Json::parse(R"([{"type": "original_name", "separator": "_"}])"));
    EXPECT_TRUE(fs::exists(src));
    EXPECT_FALSE(fs::exists(dir / "f" / "keep_(1).txt"));
    EXPECT_EQ(console.err(), "");
}

TEST_F(Actions, RenameWithoutAUsableTemplateLeavesTheFile) {
    const auto src = dir.write("f/a.txt", "a");
    // Null, an empty list, a part with an empty value, an empty string, and a single object where
    // a list belongs.
    for (const char* details : {"null", "[]", R"([{"value": ""}])", R"("")", R"({"type": "text"})"})
        rename_file_with_template(src.string(), Json::parse(details));
    EXPECT_TRUE(fs::exists(src));
    // A single entry left in the folder shows that no second file was made under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "f"), fs::directory_iterator{}), 1);
    EXPECT_EQ(console.err().find("ERROR"), std::string::npos);
    // A file that is gone is no error either.
    rename_file_with_template((dir / "f" / "gone.txt").string(), Json("x"));
    EXPECT_EQ(console.err().find("ERROR"), std::string::npos);
}

// The two parts have no separator, so x and the untouched %s join to x%s.txt.
TEST_F(Actions, RenameWithAnUnsupportedDirectiveWarnsAndKeepsItAsTyped) {
    const auto path = dir.write("a.txt", "a");
    rename_file_with_template(path.string(), Json::parse(R"([{"type": "text", "value": "x"},
                                                              {"type": "date", "format": "%s"}])"));
    EXPECT_TRUE(fs::exists(dir / "x%s.txt"));
    // Searching backwards from position 0 can match only at the very start, so the warning has to
    // be the first thing logged.
    EXPECT_EQ(console.err().rfind("WARNING:root:[Rename] a.txt: format '%s' is not supported; it stays in "
                                  "the name as typed\n",
                                  0),
              0u)
        << console.err();
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so without sorting the comparisons would depend
    // on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// One template with the files it starts from and the names it must settle on. The names in after
// have to be in sorted order, because they are compared with what names_in returns.
struct PassesCase {
    const char* label;
    const char* details; // the Rename rule's template
    std::vector<std::string> files;
    std::vector<std::string> after; // the folder after ten passes; "{date}" is the files' creation date
};

// GoogleTest prints a parameter through this operator, so a failure shows the label instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const PassesCase& c) {
    return out << c.label;
}

class RenamePasses : public Actions, public ::testing::WithParamInterface<PassesCase> {};

// A rule that still matches the names it made runs on them at every pass; they must stay.
TEST_P(RenamePasses, TenPassesGiveTheNamesOfTheFirst) {
    const auto& c = GetParam();
    const auto folder = dir / "f";
    for (const auto& name : c.files)
        dir.write("f/" + name, name);
    const Json rules = Json::array({test::rule("Name", "contains", "", "Rename", Json::parse(c.details))});
    for (int pass = 0; pass < 10; ++pass)
        run_pass(folder.string(), rules);
    char date[16];
    // The date is asked of a file as it is named after the passes, since the original names are
    // gone by then.
    const auto created = get_file_date((folder / names_in(folder).front()).string());
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", created.year, created.month, created.day);
    std::vector<std::string> expected;
    for (std::string name : c.after) {
        // The 6 is the length of the {date} mark. Only its first occurrence is filled in, which is
        // enough because no case uses it twice in a name.
        if (const auto at = name.find("{date}"); at != std::string::npos) name.replace(at, 6, date);
        expected.push_back(name);
    }
    EXPECT_EQ(names_in(folder), expected);
    // One success line per file over ten passes means that the nine later passes renamed nothing.
    EXPECT_EQ(test::count_of(console.err(), "[Rename] SUCCESS"), c.files.size()) << console.err();
}

// Templates are given in both spellings, with data or type as the key, and once as a plain string.
// Applied afresh to its own result, the second one would turn n_x.txt into n_x_x.txt, and the
// third would put another old in front; these are the growing names the test rules out. With two
// files for one name, the second to be renamed gets the number, and neither may move again.
INSTANTIATE_TEST_SUITE_P(
    Templates, RenamePasses,
    ::testing::Values(
        PassesCase{"OriginalNameAndDate",
                   R"([{"data": "Original Name", "format": "", "separator": "-", "if_absent": "Skip"},
                       {"data": "Date", "format": "YYYY-MM-DD", "separator": "-", "if_absent": "Skip"}])",
                   {"report.pdf"},
                   {"report-{date}.pdf"}},
        PassesCase{"OriginalNameAndText",
                   R"([{"type": "original_name", "separator": "_"},
                                              {"type": "text", "value": "x"}])",
                   {"n.txt"},
                   {"n_x.txt"}},
        PassesCase{"TextBeforeTheName",
                   R"([{"type": "text", "value": "old", "separator": " "},
                                            {"type": "original_name"}])",
                   {"a b.txt"},
                   {"old a b.txt"}},
        PassesCase{
            "OneNameForTwoFilesNeverFlips", R"("same")", {"a.txt", "b.txt"}, {"same.txt", "same_(1).txt"}},
        PassesCase{"TheNameTwiceWithADate",
                   R"([{"type": "original_name", "separator": "-"},
                                                {"type": "date", "separator": "-"},
                                                {"type": "original_name"}])",
                   {"x.md"},
                   {"x-{date}-x.md"}}));

TEST_F(Actions, ANumberedNameIsKeptWhenItsTurnComesFirst) {
    // Another file took the wanted name after this one was numbered: the search stops at its own name.
    dir.write("f/same.txt", "other");
    const auto mine = dir.write("f/same_(1).txt", "mine");
    // The callback reports both names as existing. The search passes same.txt, then meets the
    // file's own name and returns nullopt, meaning that there is nothing to rename, instead of
    // going on to same_(2).txt.
    EXPECT_EQ(free_rename_name("same", ".txt", "same_(1).txt",
                               [&](const std::string& n) { return fs::exists(dir / "f" / n); }),
              std::nullopt);
    rename_file_with_template(mine.string(), Json("same"));
    EXPECT_EQ(names_in(dir / "f"), (std::vector<std::string>{"same.txt", "same_(1).txt"}));
}

TEST_F(Actions, ANameTakenAfterTheSearchIsSearchedPastAndNothingIsReplaced) {
    // The first look at "same.txt" says free, as if another program made it just after.
    const auto folder = dir / "f";
    dir.write("f/same.txt", "theirs");
    const auto mine = dir.write("f/mine.txt", "mine");
    int looks_at_same = 0;
    renaming::FreeNameSearch names(
        [&](const std::string& n) {
            // Only looks at same.txt are counted, and only the first is answered with free. The
            // rename is thus tried on a name that is really taken, has to fail without replacing
            // it, and the search must go on to same_(1).txt.
            if (n == "same.txt" && looks_at_same++ == 0) return false;
            return fs::exists(folder / n);
        },
        {"_(", ")"});
    const auto outcome = rename_by_template(mine.string(), Json("same"), nullptr, &names);
    EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Done);
    EXPECT_EQ(outcome.detail, "same_(1).txt");
    EXPECT_EQ(test::read_file(folder / "same.txt"), "theirs");
    EXPECT_EQ(test::read_file(folder / "same_(1).txt"), "mine");
}

// The stem .notes and the kept extension make .notes.txt, whose leading dot marks a hidden file on
// POSIX systems. The outcome is Failed although the log line is only a warning.
TEST_F(Actions, ANameThatWouldHideTheFileIsRefused) {
    const auto src = dir.write("f/notes.txt", "n");
    const auto outcome = rename_by_template(src.string(), Json(".notes"));
    EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Failed);
    EXPECT_TRUE(fs::exists(src));
    EXPECT_NE(console.err().find("WARNING:root:[Rename] REFUSED: notes.txt: the new name '.notes.txt' would "
                                 "hide the file"),
              std::string::npos)
        << console.err();
}

TEST_F(Actions, FileDateFallsBackToNowWithAnErrorLine) {
    const auto path = dir.write("d.txt", "d");
    const auto created = get_file_date(path.string());
    const auto now = local_time(std::chrono::system_clock::now());
    // Comparing years is enough to tell a real date from an empty one, and does not depend on the
    // moments between writing the file and reading the clock.
    EXPECT_EQ(created.year, now.year);
    EXPECT_EQ(console.err(), "");
    const std::string missing = (dir / "missing.txt").string();
    const auto fallback = get_file_date(missing, true);
    EXPECT_EQ(fallback.year, now.year);
    // The match stops after the path and the colon, because the reason that follows is worded by
    // the system.
    EXPECT_EQ(console.err().rfind("ERROR:root:Error getting date for " + missing + ": ", 0), 0u)
        << console.err();
}

} // namespace
} // namespace tessaly::automation
