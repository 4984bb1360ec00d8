/*
 * Calls the rename command as a function on temporary folders and checks its exit code, its two
 * output streams and the names left behind. A test writes its files, calls run(), which empties
 * both streams, and then reads out, err and the folder. Exit code 0 means the run went through, 2
 * that the arguments were refused, and 1 that a folder, a profile file or a new name could not be
 * used. The refused arguments are rows of one parameterised test built on the same fixture.
 */
#include "back_function/renaming/rename_command.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly::renaming {
namespace {
using config::Json;
using test::names_in;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Parameter rows print as their labels in test output.
template <class T>
requires requires(const T& t) {
    t.label;
}
// GoogleTest finds this through the namespace of the row's type. The constraint keeps it to types
// with a label, so others print in the usual way.
void PrintTo(const T& row, std::ostream* os) {
    *os << row.label;
}

// Arguments are passed on as they are, so each test names the folder itself and can also leave it
// out or give two.
class RenameCommand : public ::testing::Test {
protected:
    int run(std::vector<std::string> args) {
        out.str({});
        err.str({});
        return run_rename_command(args, out, err);
    }
    std::string d() const { return dir.path().string(); }

    test::TempDir dir;
    std::ostringstream out, err;
};

TEST_F(RenameCommand, ATemplateRenamesAndPrintsTheReport) {
    test::copy_fixture(dir, "dated.jpg");
    dir.write("notes.txt", "x");
    // Both fields have the separator "_", but the one after the last field is dropped: the name is
    // "dated_2021-07-04", not "dated_2021-07-04_".
    const std::string tmpl =
        R"([{"data_type": "Original Name", "separator": "_"}, {"data_type": "Date", "separator": "_"}])";
    EXPECT_EQ(run({d(), "--template", tmpl, "--type", "jpg"}), 0);
    // The whole report is compared, so its wording and blank line are fixed here. notes.txt is
    // filtered out and not counted among the processed files.
    EXPECT_EQ(out.str(),
              "--- Starting Template Renaming in: " + d() + " ---\n" +
                  "Filter applied: only processing '.jpg' files.\n" +
                  "Renamed: dated.jpg -> dated_2021-07-04.jpg\n\n--- Finished. Processed 1 files. ---\n");
    // The run is recorded, and stderr says how to take it back.
#ifdef _WIN32
    // GoogleTest's simple regular expressions on Windows know \d, not brackets.
    EXPECT_THAT(err.str(),
                MatchesRegex("tessaly-cli: recorded as run \\d+; \"tessaly-cli undo \\d+\" takes it back\n"));
#else
    // The run's number is not fixed, so it is matched as digits. The note goes to stderr and
    // leaves the report on stdout as it is.
    EXPECT_THAT(
        err.str(),
        MatchesRegex("tessaly-cli: recorded as run [0-9]+; \"tessaly-cli undo [0-9]+\" takes it back\n"));
#endif
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"dated_2021-07-04.jpg", "notes.txt"}));
}

TEST_F(RenameCommand, ADryRunPrintsThePlannedNamesAndRenamesNothing) {
    dir.write("a.txt", "1");
    dir.write("b.txt", "2");
    // The value may also be joined to the option with "=". Both files want "n.txt", so one of them
    // is planned as "n_1.txt"; which one is left open.
    EXPECT_EQ(run({d(), "--dry-run", "--template=[{\"data_type\": \"Text\", \"display_text\": \"n\"}]"}), 0);
    EXPECT_THAT(out.str(), HasSubstr("Would rename: a.txt -> n"));
    EXPECT_THAT(out.str(), HasSubstr("Would rename: b.txt -> n"));
    EXPECT_THAT(out.str(), HasSubstr("n_1.txt"));
    EXPECT_THAT(out.str(), HasSubstr("2 files would be renamed"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
}

// "Camera shots" has a template string instead of a field list: ORIGINAL_NAME is replaced by the
// old name, so "a" becomes "trip-a". Its type is jpg, so b.png is left alone.
TEST_F(RenameCommand, AProfileGivesItsTemplateAndFileType) {
    test::TempDir conf;
    const Json profiles = {
        {"Camera shots",
         {{"source_folder", nullptr},
          {"file_extensions", Json::array({"jpg"})},
          {"naming_template", "trip-ORIGINAL_NAME"}}},
        {"Other", {{"field_config", Json::array({Json{{"data_type", "Text"}, {"display_text", "x"}}})}}}};
    const auto file = conf.write("profiles.json", config::json_text(profiles, 4));
    dir.write("a.jpg", "x");
    dir.write("b.png", "x");
    EXPECT_EQ(run({d(), "--profile", "Camera shots", "--profiles", file.string()}), 0) << err.str();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"trip-a.jpg", "b.png"}));

    // --type overrides the profile's own type.
    EXPECT_EQ(run({d(), "--profile", "Other", "--profiles", file.string(), "--type", "All"}), 0) << err.str();
    // This run starts from trip-a.jpg and b.png. Both become "x" without a clash because their
    // extensions differ.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"x.jpg", "x.png"}));
}

// No --profiles is given, so the profile has to come from renaming_config.json in the resource
// folder, which is set to a temporary one before the run.
TEST_F(RenameCommand, TheDefaultProfileFileIsTheProgramsOwn) {
    test::TempDir resources;
    common::set_resource_folder(resources.path());
    resources.write("renaming_config.json",
                    R"({"P": {"field_config": [{"data_type": "Text", "display_text": "y"}]}})");
    dir.write("a.txt", "x");
    EXPECT_EQ(run({d(), "--profile", "P"}), 0) << err.str();
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"y.txt"});
}

struct BadCase {
    const char* label;
    std::vector<std::string> args; // "DIR" stands for the temporary folder
    const char* message;
};

// RenameCommand is already a GoogleTest test class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class BadArguments : public RenameCommand, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadArguments, ExitWithTwoAndSayWhy) {
    dir.write("a.txt", "x");
    // A copy, as the parameter is const. "DIR" is filled in here because the folder exists only
    // while the test runs.
    auto args = GetParam().args;
    for (auto& a : args)
        if (a == "DIR") a = d();
    EXPECT_EQ(run(args), 2);
    EXPECT_THAT(err.str(), HasSubstr(GetParam().message));
    // Nothing on stdout means the arguments were refused before the report began.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.txt"});
}

// A good template, so a row that uses it fails for the fault it is about and not for its template.
const std::string T = R"([{"data_type": "Text", "display_text": "z"}])";

// The labels become part of the test names, so they must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadArguments,
    ::testing::Values(
        BadCase{"Nothing", {}, "the folder to rename is missing"},
        BadCase{"NoTemplate", {"DIR"}, "either --profile or --template is needed"},
        BadCase{"Both", {"DIR", "--profile", "P", "--template", T}, "cannot be used together"},
        BadCase{"UnknownOption", {"DIR", "--template", T, "--force"}, "unknown option --force"},
        BadCase{"MissingValue", {"DIR", "--template"}, "--template needs a value"},
        BadCase{"TwoFolders", {"DIR", "other", "--template", T}, "only one folder"},
        BadCase{"ProfilesWithoutProfile",
                {"DIR", "--template", T, "--profiles", "f.json"},
                "--profiles needs --profile"},
        BadCase{"TemplateNotJson", {"DIR", "--template", "[{"}, "--template is not valid JSON"},
        BadCase{"TemplateNotAList", {"DIR", "--template", "{}"}, "must be a non-empty JSON list"},
        BadCase{"TemplateOfNumbers", {"DIR", "--template", "[1]"}, "must be a field record"},
        BadCase{"EmptyType", {"DIR", "--template", T, "--type", ""}, "--type needs a file type"}),
    [](const auto& info) { return std::string(info.param.label); });

// The profile file exists and can be read, so the wrong name is the caller's mistake and gives 2,
// not the 1 of a missing or broken file.
TEST_F(RenameCommand, AnUnknownProfileIsABadArgument) {
    test::TempDir conf;
    const auto file = conf.write("p.json", R"({"A": {}})");
    EXPECT_EQ(run({d(), "--profile", "B", "--profiles", file.string()}), 2);
    EXPECT_EQ(err.str(), "Error: Profile 'B' not found in config '" + file.string() + "'.\n");
}

// The arguments are well formed here. What fails is the folder, the profile file or the new name,
// and that gives 1.
TEST_F(RenameCommand, FailuresOfTheEnvironmentExitWithOne) {
    test::TempDir conf;
    EXPECT_EQ(run({(dir / "missing").string(), "--template", T}), 1);
    EXPECT_THAT(err.str(), HasSubstr("Error: Directory not found: "));

    EXPECT_EQ(run({d(), "--profile", "A", "--profiles", (conf / "none.json").string()}), 1);
    EXPECT_THAT(err.str(), HasSubstr("' not found."));

    const auto bad = conf.write("bad.json", "{ nope");
    EXPECT_EQ(run({d(), "--profile", "A", "--profiles", bad.string()}), 1);
    EXPECT_THAT(err.str(), HasSubstr("Error: Invalid JSON format in '"));

    // A name the file system would refuse: the report says so, and the exit code too, in a dry
    // run as in the run.
    dir.write("a.txt", "x");
    // 300 letters and ".txt" make 304 bytes, over the limit of 255.
    const std::string long_name =
        R"([{"data_type": "Text", "display_text": ")" + std::string(300, 'q') + "\"}]";
    EXPECT_EQ(run({d(), "--template", long_name, "--dry-run"}), 1);
    EXPECT_THAT(out.str(), HasSubstr("Skipping 'a.txt': File name too long (304 bytes; at most 255)."));
    // The dry run left a.txt in place, so the real run meets the same name and must refuse it with
    // the same words.
    EXPECT_EQ(run({d(), "--template", long_name}), 1);
    EXPECT_THAT(out.str(), HasSubstr("Skipping 'a.txt': File name too long (304 bytes; at most 255)."));
}

// The slash is taken out of "../", and the remaining ".." with ".jpg" gives "...jpg". A name that
// starts with a dot is hidden on Unix, so the file is skipped and keeps its name.
TEST_F(RenameCommand, ANameThatWouldHideTheFileIsRefusedAndTheExitCodeSaysSo) {
    dir.write("a.jpg", "x");
    for (const bool dry : {true, false}) {
        std::vector<std::string> args{d(), "--template", R"([{"data_type": "Text", "display_text": "../"}])"};
        if (dry) args.push_back("--dry-run");
        EXPECT_EQ(run(args), 1);
        EXPECT_THAT(out.str(), HasSubstr("Skipping 'a.jpg': the new name '...jpg' would hide the file."));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.jpg"});
    }
}

// --help alone is enough: the missing folder and template are not reported.
TEST_F(RenameCommand, HelpPrintsTheUsage) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_THAT(out.str(),
                HasSubstr("Usage: tessaly-cli rename DIR (--profile NAME [--profiles FILE] | --template "
                          "TEMPLATE) [--type EXT]\n"));
    EXPECT_THAT(out.str(), HasSubstr("[--counter START,STEP,PADDING] [--order ORDER] [--dry-run]"));
}

} // namespace
} // namespace tessaly::renaming
