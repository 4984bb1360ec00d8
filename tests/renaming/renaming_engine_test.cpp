/*
 * Runs the template renaming on real files in temporary folders and checks three things together:
 * the names left on disk, the lines reported, and the summary with its outcome for each file. The
 * first tests take one rule of a run at a time; tables of cases then cover clean names, missing
 * values and sizes. The last part calls the helpers for dates, EXIF values and character removal
 * directly, without renaming anything. Where the listing order of the folder could change the
 * result, the checks compare sets or counts instead of sequences.
 */
#include "back_function/renaming/renaming_engine.hpp"

#include <fstream>
#include <stop_token>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly::renaming {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::copy_fixture;
using test::field;
using test::names_in;
using test::text_field;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Parameter rows print as their labels in test output.
template <class T>
requires requires(const T& t) {
    t.label;
}
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the row types. The constraint limits it to types with a label; FormatCase and SymbolCase have
// none and are printed the default way.
void PrintTo(const T& row, std::ostream* os) {
    *os << row.label;
}

// Given to files as their modification time, so a date taken from the file can be told from
// today's date and from those in the fixtures.
constexpr std::time_t SOME_TIME = 1431000000; // early May 2015

// Gives each test an empty folder and builds the first and last line a run must report. run() goes
// through the plain entry point and returns only the lines; tests that need the summary, a dry run
// or a stop token call run_template_renaming themselves.
class Engine : public ::testing::Test {
protected:
    // Without a target no filter is passed, which is not the same input as the text All.
    std::vector<std::string> run(const Json& rules, std::optional<std::string> target = std::nullopt) {
        std::vector<std::string> lines;
        rename_files_from_template(
            dir_str(), rules, [&](const std::string& l) { lines.push_back(l); }, target);
        return lines;
    }
    std::string dir_str() const { return dir.path().string(); }
    std::string start_line() const { return "--- Starting Template Renaming in: " + dir_str() + " ---"; }
    // The line starts with a line break of its own, so it is one reported line that prints as two.
    // The word files stays plural for a count of 1.
    static std::string finish_line(int n) {
        return "\n--- Finished. Processed " + std::to_string(n) + " files. ---";
    }

    test::TempDir dir;
};

// The pieces join to dated_2021-07-04_ and the last underscore goes. The empty format of the date
// field gives year-month-day.
TEST_F(Engine, OriginalNameAndExifDateGiveNameUnderscoreDateWithTheLastSeparatorTrimmed) {
    copy_fixture(dir, "dated.jpg");
    const auto lines = run(Json::array({field("Original Name", "", "_"), field("Date", "", "_")}));
    EXPECT_THAT(lines,
                ElementsAre(start_line(), "Renamed: dated.jpg -> dated_2021-07-04.jpg", finish_line(1)));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"dated_2021-07-04.jpg"});
}

// Each line is printed with a line break after it. Together with the one that opens the finish
// line, this leaves an empty line before the summary.
TEST_F(Engine, WithoutACallbackTheLinesGoToStandardOutput) {
    dir.write("a.txt", "x");
    common::ConsoleCapture console;
    rename_files_from_template(dir_str(), Json::array({text_field("b")}));
    EXPECT_EQ(console.out(), start_line() + "\nRenamed: a.txt -> b.txt\n" + finish_line(1) + "\n");
}

// The folder is checked before anything is announced, so not even the start line may appear.
TEST_F(Engine, AMissingFolderGivesOneLineAndNothingElse) {
    const std::string missing = (dir / "nope").string();
    std::vector<std::string> lines;
    rename_files_from_template(missing, Json::array({text_field("x")}),
                               [&](const std::string& l) { lines.push_back(l); });
    EXPECT_THAT(lines, ElementsAre("Error: Directory not found: " + missing));
}

// The finish line counts files that got a new name, so it says 0 although one file was looked at.
TEST_F(Engine, ANameThatAlreadyMatchesIsReportedAndNotCounted) {
    dir.write("photo.jpg", "x");
    EXPECT_THAT(run(Json::array({field("Original Name")})),
                ElementsAre(start_line(), "Skipping 'photo.jpg': Name matches template.", finish_line(0)));
}

TEST_F(Engine, CollidingNamesGetCountersAndARerunLeavesThemAlone) {
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        dir.write(n, n);
    fs::create_directory(dir / "same.jpg"); // something already holds the plain name
    auto lines = run(Json::array({text_field("same")}));
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"same.jpg", "same_1.jpg", "same_2.jpg", "same_3.jpg"}));
    EXPECT_TRUE(fs::is_directory(dir / "same.jpg"));
    // Which file gets which number depends on the order the folder lists them in, so only the set
    // of contents is fixed: three different ones mean that none was overwritten.
    std::set<std::string> contents;
    for (const char* n : {"same_1.jpg", "same_2.jpg", "same_3.jpg"})
        contents.insert(test::read_file(dir / n));
    EXPECT_EQ(contents, (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(lines.back(), finish_line(3));

    // Each file already carries the name the counter search gives it.
    lines = run(Json::array({text_field("same")}));
    // While searching, a file's own name must not count as taken. If it did, same_1.jpg would find
    // all three numbers in use and move on to same_4.jpg in every run.
    EXPECT_EQ(lines.back(), finish_line(0));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.ends_with("Name matches template."); }),
              3);
}

// The new names are taken from the lines in the order they were reported, so the check holds
// whichever file the folder lists first.
TEST_F(Engine, TheFirstFileTakesTheNameAndLaterOnesCountFromOne) {
    dir.write("x.txt", "1");
    dir.write("y.txt", "2");
    dir.write("z.txt", "3");
    const auto lines = run(Json::array({text_field("n")}));
    std::vector<std::string> given;
    // Skips the three characters of the arrow and its blank, leaving the new name alone.
    for (const auto& l : lines)
        if (l.starts_with("Renamed: ")) given.push_back(l.substr(l.find("-> ") + 3));
    EXPECT_THAT(given, ElementsAre("n.txt", "n_1.txt", "n_2.txt"));
}

TEST_F(Engine, DotFilesExecutablesAndFoldersAreNeverTouchedNorReported) {
    dir.write(".hidden.jpg", "x");
    dir.write("tool.exe", "x");
    // The extension is compared without regard to letter case, so this one is left alone like
    // tool.exe.
    dir.write("Setup.EXE", "x");
    fs::create_directory(dir / "sub");
    // Only the first and last line are left: files passed over this way get no skip line either.
    EXPECT_THAT(run(Json::array({text_field("new")})), ElementsAre(start_line(), finish_line(0)));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{".hidden.jpg", "Setup.EXE", "sub", "tool.exe"}));
}

// The filter .jpg accepts A.JPG, and the new name keeps the extension as the file had it:
// shot.JPG, not shot.jpg.
TEST_F(Engine, TheTargetExtensionFilterIgnoresLetterCaseAndSkipsOthersSilently) {
    dir.write("A.JPG", "x");
    dir.write("a.png", "x");
    EXPECT_THAT(run(Json::array({text_field("shot")}), ".jpg"),
                ElementsAre(start_line(), "Filter applied: only processing '.jpg' files.",
                            "Renamed: A.JPG -> shot.JPG", finish_line(1)));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.png", "shot.JPG"}));
}

// All is a word with a meaning here, not an extension; read as a filter it would match no file.
TEST_F(Engine, AllMeansEveryTypeAndNoFilterLine) {
    dir.write("a.png", "x");
    EXPECT_THAT(run(Json::array({text_field("b")}), "All"),
                ElementsAre(start_line(), "Renamed: a.png -> b.png", finish_line(1)));
}

// A text file has no model, so that field adds nothing, yet its separator is still the one cut
// from the end. The dash typed into the text goes with it: ab- becomes ab.
TEST_F(Engine, TheLastSeparatorIsTrimmedEvenWhenItsFieldGaveNothing) {
    dir.write("notes.txt", "x");
    run(Json::array({text_field("ab-"), field("Metadata Key", "model", "-", "Empty String")}));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"ab.txt"});
}

// The choice Empty String lets the empty text through instead of skipping the file for missing
// data, and the separator is trimmed, so nothing is left. The four lines are the start, one skip
// for each file and the finish.
TEST_F(Engine, AnEmptyNameIsReportedForEachFile) {
    dir.write("a.txt", "x");
    dir.write("b.txt", "x");
    const auto lines = run(Json::array({text_field("", "_", "Empty String")}));
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.ends_with("': Generated name is empty."); }),
              2);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// A name starting with a dot would hide the file from listings and from this engine's next runs.
TEST_F(Engine, ANewNameThatWouldHideTheFileIsRefusedForThatFile) {
    dir.write("a.jpg", "x");
    dir.write("b.txt", "x");
    const Json rules = Json::array({text_field("."), field("Metadata Key", "model", "", "Empty String")});
    std::vector<std::string> lines;
    const auto summary = run_template_renaming(
        dir_str(), rules, [&](const std::string& l) { lines.push_back(l); }, RenameOptions{});
    // The two skip lines may come in either order, so this check ignores order; the next one makes
    // sure the finish line is still last.
    EXPECT_THAT(lines, UnorderedElementsAre(
                           start_line(), "Skipping 'a.jpg': the new name '..jpg' would hide the file.",
                           "Skipping 'b.txt': the new name '..txt' would hide the file.", finish_line(0)));
    EXPECT_EQ(lines.back(), finish_line(0));
    EXPECT_EQ(summary.refused, 2);
    ASSERT_EQ(summary.outcomes.size(), 2u);
    for (const auto& o : summary.outcomes) {
        EXPECT_EQ(o.kind, RenameOutcome::Kind::HiddenName);
        // Rebuilds the refused name from the old one: for a.jpg a dot plus .jpg, which is ..jpg.
        // The outcome carries the name although it was not used.
        EXPECT_EQ(o.new_name, "." + o.file.substr(o.file.find('.')));
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.jpg", "b.txt"}));
    // A dry run refuses the same way.
    RenameOptions dry;
    // Works on the same folder: the run above refused both files, so they are still there to be
    // refused again.
    dry.dry_run = true;
    EXPECT_EQ(run_template_renaming(
                  dir_str(), rules, [](const std::string&) {}, dry)
                  .refused,
              2);
}

// Names built from text, date formats or tags never leave the folder nor hold forbidden characters.
struct CleanCase {
    const char* label;
    const char* fixture; // copied in as "src" + its extension
    Json rules;
    const char* expected;
};

// Engine is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class CleanNames : public Engine, public ::testing::WithParamInterface<CleanCase> {};

TEST_P(CleanNames, TheJoinedNameStaysAPlainNameInTheFolder) {
    const auto& c = GetParam();
    // The extension is taken from the fixture, because a new name keeps the one of its source
    // file.
    const std::string ext = fs::path(c.fixture).extension().string();
    copy_fixture(dir, c.fixture, "src" + ext);
    run(c.rules);
    // Compares the whole folder, so a file moved to another folder through a slash in its name
    // would be noticed as missing.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{c.expected});
}

// Forbidden characters are dropped, not replaced: 2021/07/04 becomes 20210704, and the text with
// eight of them shrinks to its letters abcdefgh. A row that expects src.jpg is a refusal: the two
// slashes leave an empty name, so the file stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Renaming, CleanNames,
    ::testing::Values(
        CleanCase{"ModelSlash", "dated.jpg", Json::array({field("Metadata Key", "model")}), "PhoneX 12.jpg"},
        // "../up" loses its separator and would start with a dot: refused, the file keeps its name.
        CleanCase{"TextWithParentFolder", "nodate.jpg", Json::array({text_field("../up")}), "src.jpg"},
        CleanCase{"TextWithForbidden", "nodate.jpg", Json::array({text_field("a<b>:c|d?e*f\"g\\h")}),
                  "abcdefgh.jpg"},
        CleanCase{"DateFormatWithSlash", "dated.jpg", Json::array({field("Date", "%Y/%m/%d")}),
                  "20210704.jpg"},
        CleanCase{"NulBytesOfAComment", "dated.jpg", Json::array({field("Metadata Key", "UserComment")}),
                  "ASCII hithere.jpg"},
        CleanCase{"OnlyForbidden", "nodate.jpg", Json::array({text_field("//")}), "src.jpg"}),
    [](const auto& info) { return std::string(info.param.label); });

// The if-absent choices on a field without value (no EXIF Model in a text file).
struct AbsentCase {
    const char* label;
    std::optional<std::string> if_absent; // absent: the key is left out
    bool fallback_date;                   // expected name is "pre-{mtime date}-post.txt"
    const char* expected;                 // otherwise the expected name
};

// Puts a field without a value between two texts, so the result shows both what stands in for the
// value and what happens to its separator.
class IfAbsent : public Engine, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(IfAbsent, AppliesTheFieldsChoice) {
    const auto& c = GetParam();
    const auto file = dir.write("notes.txt", "x");
    const std::string mdate = test::set_mtime(file, SOME_TIME);
    Json model = field("Metadata Key", "model", "-");
    // Leaving the key out and setting a choice are different inputs; the helper puts the key in,
    // so it has to be erased here.
    if (c.if_absent)
        model["if_absent"] = *c.if_absent;
    else
        model.erase("if_absent");
    const auto lines = run(Json::array({text_field("pre", "-"), model, text_field("post")}));
    // The fallback is the file's modification date, known only at run time, so that row cannot
    // spell out its name and the empty text in the table is not used.
    const std::string expected = c.fallback_date ? "pre-" + mdate + "-post.txt" : c.expected;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{expected});
    // The file kept its name, so the line has to say why; it names the type of the field, not the
    // tag that was looked up.
    if (expected == "notes.txt") {
        EXPECT_THAT(lines,
                    ElementsAre(start_line(), "Skipping 'notes.txt': Missing data for field 'Metadata Key'",
                                finish_line(0)));
    }
}

// An empty value brings no separator with it: pre- and post give pre-post, not pre--post. A
// missing key acts like Skip File, while a text that is none of the three choices, here Skip, acts
// like Empty String.
INSTANTIATE_TEST_SUITE_P(Renaming, IfAbsent,
                         ::testing::Values(AbsentCase{"SkipFile", "Skip File", false, "notes.txt"},
                                           AbsentCase{"Absent", std::nullopt, false, "notes.txt"},
                                           AbsentCase{"UseFallback", "Use Fallback", true, ""},
                                           AbsentCase{"EmptyString", "Empty String", false, "pre-post.txt"},
                                           AbsentCase{"OtherText", "Skip", false, "pre-post.txt"}),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty text counts as missing data, so with the helper's default choice the file is skipped
// rather than given an empty name.
TEST_F(Engine, ATextFieldWithoutTextHasNoValue) {
    dir.write("a.txt", "x");
    EXPECT_THAT(run(Json::array({text_field("", "_")})),
                ElementsAre(start_line(), "Skipping 'a.txt': Missing data for field 'Text'", finish_line(0)));
}

// A type the engine does not know is no error of the whole run: each file is skipped with the type
// named in its line.
TEST_F(Engine, AnUnknownDataTypeHasNoValue) {
    dir.write("a.txt", "x");
    EXPECT_THAT(
        run(Json::array({field("Timestamp", "ms")})),
        ElementsAre(start_line(), "Skipping 'a.txt': Missing data for field 'Timestamp'", finish_line(0)));
}

// The format is refused before the if-absent choice is looked at. Otherwise Use Fallback would
// hide a mistyped format behind another date.
TEST_F(Engine, ARefusedDateFormatNamesItsDirectiveWhateverTheFallback) {
    dir.write("a.txt", "x");
    for (const char* if_absent : {"Skip File", "Use Fallback", "Leave Empty"})
        for (const auto& [format, directive] :
             {std::pair{"%s", "%s"}, {"%-d.%m", "%-d"}, {"%Y%", "%"}, {"%Q", "%Q"}}) {
            Json rule = field("Date", format);
            rule["if_absent"] = if_absent;
            EXPECT_THAT(
                run(Json::array({rule})),
                ElementsAre(start_line(),
                            "Skipping 'a.txt': format '" + std::string(directive) + "' is not supported",
                            finish_line(0)))
                << if_absent << " " << format;
        }
}

struct SizeCase {
    const char* label;
    std::uintmax_t bytes;
    const char* format;
    const char* expected;
};

// Writes files of an exact length, since the expected names hang on the rounding at the last
// digit.
class Sizes : public Engine, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, SizeFieldOfARealFile) {
    const auto& c = GetParam();
    // The stream written to below is a temporary that closes at the end of its statement, so the
    // full length is on disk before the run asks for it.
    const auto file = dir / "f.bin";
    { std::ofstream(file, std::ios::binary) << std::string(c.bytes, 'z'); }
    run(Json::array({field("Size", c.format)}));
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{std::string(c.expected) + ".bin"});
}

// Units are powers of 1024: 1572864 / 1048576 is 1.50, and 1053000 / 1048576 is about 1.004, shown
// as 1.00. Kilobytes are rounded to whole numbers with halves going to the even one, so 2.5 gives
// 2 and 3.5 gives 4, while 2600 bytes, about 2.54, give 3. A format without MB in some letter case
// falls back to KB.
INSTANTIATE_TEST_SUITE_P(Renaming, Sizes,
                         ::testing::Values(SizeCase{"OneAndAHalfMiB", 1572864, "MB", "1.50MB"},
                                           SizeCase{"MbInAnyCase", 1572864, "size in mB", "1.50MB"},
                                           SizeCase{"MbRoundsToTwoDecimals", 1053000, "MB", "1.00MB"},
                                           SizeCase{"TwoKiB", 2048, "", "2KB"},
                                           SizeCase{"TwoAndAHalfKiBGoesToEven", 2560, "", "2KB"},
                                           SizeCase{"ThreeAndAHalfKiBGoesToEven", 3584, "KB", "4KB"},
                                           SizeCase{"AboveHalfRoundsUp", 2600, "", "3KB"},
                                           SizeCase{"Empty", 0, "", "0KB"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The file system takes names of at most 255 bytes; a dry run refuses a longer one as the run does.
TEST_F(Engine, ANewNameTooLongIsRefusedByTheRunAndItsDryRunAlike) {
    dir.write("a.txt", "x");
    const std::string long_text(252, 'n'); // with ".txt": 256 bytes
    const Json rules = Json::array({text_field(long_text)});
    // The dry run goes first; as neither pass may rename a.txt, the second one starts from the
    // same folder.
    for (bool dry_run : {true, false}) {
        RenameOptions options;
        options.dry_run = dry_run;
        std::vector<std::string> lines;
        const auto summary = run_template_renaming(
            dir_str(), rules, [&](const std::string& l) { lines.push_back(l); }, options);
        EXPECT_EQ(summary.renamed, 0) << dry_run;
        EXPECT_EQ(summary.refused, 1) << dry_run;
        ASSERT_EQ(summary.outcomes.size(), 1u);
        // The file counts as refused in the summary although its outcome is of the kind Failed:
        // the length is checked before a rename is tried.
        EXPECT_EQ(summary.outcomes[0].kind, RenameOutcome::Kind::Failed);
        EXPECT_THAT(lines,
                    ::testing::Contains("Skipping 'a.txt': File name too long (256 bytes; at most 255)."))
            << dry_run;
    }
    // Checked before the next run, which does rename: 251 letters and the four bytes of .txt make
    // exactly 255.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt"}));
    // 255 bytes is still a name.
    run_template_renaming(
        dir_str(), Json::array({text_field(long_text.substr(1))}), [](const std::string&) {},
        RenameOptions{});
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{long_text.substr(1) + ".txt"}));
}

// The folder mixes the cases that a plan could get wrong: two plain jpg files, another extension,
// a numbered name already in use, a hidden file and a fixture picture. The dry run must work out
// the clashes without the help of names really changing on disk.
TEST_F(Engine, ADryRunRenamesNothingAndPlansWhatTheRunThenDoes) {
    for (const char* n : {"a.jpg", "b.jpg", "c.txt", "same_1.jpg", ".dot.jpg"})
        dir.write(n, n);
    copy_fixture(dir, "dated.jpg");
    const Json rules = Json::array({text_field("same")});
    const auto before = names_in(dir.path());

    std::vector<std::string> planned_lines;
    // The options are given by position: no target extension, dry run on, and an empty stop token.
    const auto plan =
        run_template_renaming(dir_str(), rules, [&](const std::string& l) { planned_lines.push_back(l); },
                              {std::nullopt, true, {}});
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(planned_lines[1], "Dry run: no file will be renamed.");
    EXPECT_EQ(planned_lines.back(),
              "\n--- Dry run finished. " + std::to_string(plan.renamed) + " files would be renamed. ---");

    std::vector<std::string> run_lines;
    const auto done =
        run_template_renaming(dir_str(), rules, [&](const std::string& l) { run_lines.push_back(l); }, {});
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(plan.outcomes.size(), done.outcomes.size());
    for (std::size_t i = 0; i < plan.outcomes.size(); ++i) {
        // Compared place by place, so the run has to visit the files in the same order as the plan
        // did.
        EXPECT_EQ(plan.outcomes[i].file, done.outcomes[i].file);
        EXPECT_EQ(plan.outcomes[i].kind, done.outcomes[i].kind) << plan.outcomes[i].file;
        EXPECT_EQ(plan.outcomes[i].new_name, done.outcomes[i].new_name) << plan.outcomes[i].file;
    }
    EXPECT_EQ(plan.renamed, done.renamed);
    // The per-file lines are the same but for the tense of a rename; the dry-run notes differ.
    std::vector<std::string> planned_files(planned_lines.begin() + 2, planned_lines.end() - 1);
    // One line is cut from the front here but two from the plan, which has the dry-run note after
    // its start line.
    std::vector<std::string> run_files(run_lines.begin() + 1, run_lines.end() - 1);
    std::size_t future = 0;
    // Turns the planned wording into that of a run so the two lists can be compared whole. Lines
    // about skipped files are the same in both and stay untouched.
    for (auto& line : planned_files) {
        EXPECT_FALSE(line.starts_with("Renamed: ")) << "a plan says what it would do: " << line;
        if (line.starts_with("Would rename: ")) {
            line.replace(0, std::string_view("Would rename: ").size(), "Renamed: ");
            ++future;
        }
    }
    // Ties the lines to the summary: each file counted as renamed has its own Would rename line.
    EXPECT_EQ(future, plan.renamed);
    EXPECT_EQ(planned_files, run_files);
}

// The stop is requested before the run starts, so it has to be noticed ahead of the first file,
// not only between two files.
TEST_F(Engine, AStopRequestedBeforeTheNextFileEndsTheRun) {
    dir.write("a.txt", "x");
    std::stop_source stop;
    stop.request_stop();
    std::vector<std::string> lines;
    const auto summary = run_template_renaming(dir_str(), Json::array({text_field("b")}),
                                               [&](const std::string& l) { lines.push_back(l); },
                                               {std::nullopt, false, stop.get_token()});
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.txt"});
}

// --- the date of a file ---

struct DateCase {
    const char* label;
    const char* fixture;
    const char* expected; // nullptr: the file's modification time
};

// The expected value is a full date with time, so a source that gives the right day but the wrong
// moment fails too.
class UniversalDate : public Engine, public ::testing::WithParamInterface<DateCase> {};

TEST_P(UniversalDate, TakesTheFirstSourceThatGivesADate) {
    const auto& c = GetParam();
    // An empty fixture name stands for a plain text file, which has neither EXIF data nor media
    // tags.
    const auto file =
        std::string(c.fixture).empty() ? dir.write("plain.txt", "x") : copy_fixture(dir, c.fixture);
    // Sets the modification time and returns it as text in the local time zone, so the fallback
    // rows hold on a machine in any zone.
    const std::string mtime = test::set_mtime(file, SOME_TIME, "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(format_date(get_universal_date_obj(file.string()), "%Y-%m-%d %H:%M:%S"),
              c.expected ? c.expected : mtime);
}

// dated.jpg also has a DateTimeOriginal of 2019-01-02 03:04:05, so the first row shows that the
// plain DateTime wins. A media tag with a day but no time counts as midnight; one with only a year
// gives no date and falls through to the modification time.
INSTANTIATE_TEST_SUITE_P(
    Renaming, UniversalDate,
    ::testing::Values(DateCase{"Ifd0DateTimeNotDateTimeOriginal", "dated.jpg", "2021-07-04 10:20:30"},
                      DateCase{"MediaDateTagAtMidnight", "dated.flac", "2018-03-09 00:00:00"},
                      DateCase{"MediaYearAloneIsNoDate", "year.flac", nullptr},
                      DateCase{"UnreadableExifDate", "baddate.jpg", nullptr},
                      DateCase{"NoExif", "nodate.jpg", nullptr}, DateCase{"NotAnImage", "", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// A path that does not exist has no modification time either, so the current time is the last
// resort and no error is raised.
TEST(UniversalDateNow, AFileThatCannotBeReadGivesTheCurrentTime) {
    const auto got = get_universal_date_obj("/nonexistent/tessaly/file.jpg");
    // The result is made of calendar parts in local time; it is turned back into a moment so the
    // distance to now can be measured, even across midnight.
    const auto moment =
        platform::from_local_calendar(got.year, got.month, got.day, got.hour, got.minute, got.second);
    ASSERT_TRUE(moment);
    const double apart = static_cast<double>(*moment - std::time(nullptr));
    // A minute leaves room for a slow machine between the two clock readings.
    EXPECT_LT(std::abs(apart), 60.0);
}

struct FormatCase {
    const char* format;
    // No value means the whole format is refused; a partly filled text is never expected.
    std::optional<std::string> expected;
};

class DateFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DateFormats, StrftimeDirectivesOrNoValue) {
    // The date comes from the picture, 2021-07-04 10:20:30, so the expected texts do not depend on
    // the clock.
    const auto date = get_universal_date_obj(test::renaming_fixture("dated.jpg").string());
    EXPECT_EQ(format_date(date, GetParam().format), GetParam().expected);
}

// That day was a Sunday and the 185th of the year: 181 days up to the end of June plus 4. A
// doubled percent sign gives one, braces are ordinary text, and an unknown directive or a percent
// sign at the end refuses the format.
INSTANTIATE_TEST_SUITE_P(Renaming, DateFormats,
                         ::testing::Values(FormatCase{"", "2021-07-04"},
                                           FormatCase{"%d.%m.%Y %H-%M", "04.07.2021 10-20"},
                                           FormatCase{"%a %j", "Sun 185"}, FormatCase{"100%%", "100%"},
                                           FormatCase{"{year}", "{year}"}, FormatCase{"%Q", std::nullopt},
                                           FormatCase{"date %", std::nullopt}));

// --- EXIF values by tag name ---

struct TagCase {
    const char* label;
    const char* fixture; // empty: a text file
    const char* key;
    std::optional<std::string> expected;
};

// Reads the fixtures where they are: looking up a tag changes nothing, so no copy is needed.
class MetadataKeys : public ::testing::TestWithParam<TagCase> {};

TEST_P(MetadataKeys, ReadsTheTagByItsStandardName) {
    const auto& c = GetParam();
    test::TempDir tmp;
    // The text file holds the words Model: X, which must not be taken for a tag of that name.
    const auto file =
        std::string(c.fixture).empty() ? tmp.write("a.txt", "Model: X") : test::renaming_fixture(c.fixture);
    EXPECT_EQ(get_metadata_value_by_key(file.string(), c.key), c.expected);
}

// Values come back as text ready for a file name: a fraction as its two numbers, so 1/250 gives
// (1, 250), and several numbers as a list in brackets. Forbidden characters are already gone,
// which is why the date has no colons. A missing tag, a picture without EXIF and a file that is no
// picture all give no value, not an empty text.
INSTANTIATE_TEST_SUITE_P(Renaming, MetadataKeys,
                         ::testing::Values(TagCase{"ModelLosesItsSlash", "dated.jpg", "model", "PhoneX 12"},
                                           TagCase{"AnyLetterCaseAndBlanksStripped", "dated.jpg", "MAKE",
                                                   "Acme"},
                                           TagCase{"ExifDirectoryReplacesIfd0", "dated.jpg",
                                                   "DateTimeOriginal", "20190102 030405"},
                                           TagCase{"UndecodableBytesDropped", "dated.jpg", "artist", "Jos K"},
                                           TagCase{"Rational", "dated.jpg", "XResolution", "(72, 1)"},
                                           TagCase{"ExifRational", "dated.jpg", "ExposureTime", "(1, 250)"},
                                           TagCase{"Sequence", "dated.jpg", "BitsPerSample", "(8, 8, 8)"},
                                           TagCase{"WholeNumber", "dated.jpg", "orientation", "1"},
                                           TagCase{"ExifWholeNumber", "dated.jpg", "ISOSpeedRatings", "200"},
                                           TagCase{"TagNotInTheFile", "dated.jpg", "LensModel", std::nullopt},
                                           TagCase{"NoExifBlock", "nodate.jpg", "model", std::nullopt},
                                           TagCase{"NotAnImage", "", "model", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

struct SymbolCase {
    const char* in;
    const char* out;
};

class Disintegrate : public ::testing::TestWithParam<SymbolCase> {};

// The nine are backslash, slash, star, question mark, colon, double quote, the two angle brackets
// and the bar. They are removed without a substitute, so the letters on either side move together.
TEST_P(Disintegrate, RemovesTheNineCharactersAndOuterBlanks) {
    EXPECT_EQ(disintegrate_symbols(GetParam().in), GetParam().out);
}

// Blanks are cut only at the ends: the two inside the second text stay, while wide blanks outside
// ASCII go like ordinary ones. Letters outside ASCII keep all their bytes, and a text of nothing
// but blanks and forbidden characters ends up empty.
INSTANTIATE_TEST_SUITE_P(Renaming, Disintegrate,
                         ::testing::Values(SymbolCase{"a\\b/c*d?e:f\"g<h>i|j", "abcdefghij"},
                                           SymbolCase{"  inner  blanks\t\n", "inner  blanks"},
                                           SymbolCase{"\xc2\xa0wide\xe3\x80\x80", "wide"},
                                           SymbolCase{" : ", ""}, SymbolCase{"", ""},
                                           SymbolCase{"Caf\xc3\xa9", "Caf\xc3\xa9"}));

} // namespace
} // namespace tessaly::renaming
