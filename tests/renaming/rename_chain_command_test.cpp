// `tessaly-cli rename` with the chain on its command line or in a profile.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/renaming/rename_command.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly::renaming {
namespace {
using config::Json;
using test::names_in;
using ::testing::HasSubstr;
using Names = std::set<std::string>;

// Runs the command on one temporary folder, with a second one for the state it keeps between runs.
class RenameChainCommand : public ::testing::Test {
protected:
    // Points the state folder at a temporary one before the command runs, so that records of these
    // runs stay out of the user's own state. The final 1 replaces a value that is already set.
    void SetUp() override { ::setenv("XDG_STATE_HOME", test::u8(state.path()).c_str(), 1); }
    // Puts the folder first and empties both streams, so a test passes only the options and reads
    // the output of the last run alone.
    int run(std::vector<std::string> args) {
        out.str({});
        err.str({});
        args.insert(args.begin(), test::u8(dir.path()));
        return run_rename_command(args, out, err);
    }
    test::TempDir dir, state;
    std::ostringstream out, err;
};

// By the time taken, IMG_0050 (07:00) gets 001, IMG_0010 (09:00) 002 and IMG_0042 (10:00) 003. By
// name, IMG_0042 would get 002, so its number tells the two orders apart.
TEST_F(RenameChainCommand, CameraShotsTakeTheDateTheyWereTakenAndACounterInThatOrder) {
    test::copy_fixture(dir, "taken_0900.jpg", "IMG_0010.JPG");
    test::copy_fixture(dir, "taken_1000.jpg", "IMG_0042.JPG");
    test::copy_fixture(dir, "taken_0700.jpg", "IMG_0050.JPG");
    const std::vector<std::string> chain{"--template", "{date taken} Paris {counter}",
                                         "--counter",  "1,1,3",
                                         "--order",    "media-date",
                                         "--ext-case", "lower"};
    // The same options run dry first, while the files still have their old names, and then for
    // real.
    auto dry = chain;
    dry.push_back("--dry-run");
    EXPECT_EQ(run(dry), 0) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("Would rename: IMG_0042.JPG -> 2024-07-14 Paris 003.jpg"));
    EXPECT_EQ(names_in(dir.path()).count("IMG_0042.JPG"), 1u);
    EXPECT_EQ(run(chain), 0) << err.str();
    // The three names would exist in whatever order the files were numbered, so the content is
    // compared to show which shot got 003.
    EXPECT_EQ(test::read_file(dir / "2024-07-14 Paris 003.jpg"),
              test::read_file(test::renaming_fixture("taken_1000.jpg")));
    EXPECT_EQ(names_in(dir.path()).size(), 3u);
}

// Three runs share the folder, and --type keeps each of them to one file.
TEST_F(RenameChainCommand, ASongTakesItsArtistAndTitleAndRegexReplacesUseGroups) {
    test::copy_fixture(dir, "song.mp3", "01 - song.mp3");
    dir.write("02 - other.txt", "x");
    EXPECT_EQ(run({"--type", "mp3", "--template", "{artist} - {title}"}), 0) << err.str();
    // The argument splits at "=" into the pattern and "$2 #$1". "02 - other" becomes "other #02"
    // and then "OTHER #02", while the extension keeps its case.
    EXPECT_EQ(run({"--type", "txt", "--template", "{name}", "--replace", "^(\\d+) - (\\w+)$=$2 #$1", "--case",
                   "upper"}),
              0)
        << err.str();
    dir.write("k=v.md", "x");
    // A backslash keeps the first "=" in the pattern, so "k=v" is what is looked for and "key" is
    // what replaces it.
    EXPECT_EQ(run({"--type", "md", "--template", "{name}", "--replace", "k\\=v=key"}), 0) << err.str();
    EXPECT_EQ(names_in(dir.path()), (Names{"Artist - Title.mp3", "OTHER #02.txt", "key.md"}));
}

TEST_F(RenameChainCommand, AProfileKeepsItsWholeChain) {
    test::TempDir conf;
    // No step is given, and the names expected below need it to count as 1.
    Json counter_field = {{"data_type", "Counter"}, {"start", 5}, {"padding", 2}, {"separator", ""}};
    const Json profiles = {
        {"Numbered",
         {{"source_folder", nullptr},
          {"file_extensions", Json::array()},
          {"field_config",
           Json::array(
               {Json{{"data_type", "Text"}, {"display_text", "Shot "}, {"separator", ""}}, counter_field})},
          {"transforms", Json::array({Json{{"type", "case"}, {"name", "upper"}}})},
          {"counter_order", "natural"}}}};
    const auto file = conf.write("profiles.json", config::json_text(profiles, 4));
    // Written out of order, so neither the listing nor the order of bytes is the natural one.
    for (const char* n : {"10", "9", "100", "1", "20"})
        dir.write(std::string(n) + ".txt", n);
    EXPECT_EQ(run({"--profile", "Numbered", "--profiles", test::u8(file)}), 0) << err.str();
    // Each file holds its old number, so the content shows who got which name: 1 gets 05, 9 gets
    // 06, 10 gets 07, 20 gets 08 and 100 gets 09. The literal "0" holds because the five numbers
    // stay below 10.
    int shot = 5;
    for (const char* n : {"1", "9", "10", "20", "100"})
        EXPECT_EQ(test::read_file(dir / ("SHOT 0" + std::to_string(shot++) + ".txt")), n);
}

// Bad values end with exit code 2, whether the template, a transform, the order or the counter is
// at fault.
TEST_F(RenameChainCommand, ABadChainIsRefusedBeforeAnythingIsRenamed) {
    dir.write("a.txt", "a");
    // Each row has one fault beside an otherwise good template, or a fault in the template itself.
    // In "[=x" the split works and leaves the pattern "[", which does not compile; "nothing" has
    // no "=" to split at.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"--template", "{name} {colour}"}, "unknown part {colour}"},
        {{"--template", "{name"}, "is not closed"},
        {{"--template", "{name}", "--replace", "[=x"},
         "transform 1 has a regular expression that does not read"},
        {{"--template", "{name}", "--replace", "nothing"}, "--replace needs REGEX=TEXT"},
        {{"--template", "{name}", "--case", "loud"}, "--case and --ext-case take"},
        {{"--template", "{name}", "--order", "colour"}, "--order takes"},
        {{"--template", "{name}", "--counter", "1,1,3"}, "--counter needs a counter in the template"},
        {{"--template", "{counter}", "--counter", "1,x"}, "--counter needs START,STEP,PADDING"},
        {{"--template", "{name}", "--transforms", "{}"}, "--transforms must be a JSON list"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(run(row.args), 2) << row.message;
        EXPECT_THAT(err.str(), HasSubstr(row.message));
        // Looked at after every row, since the folder is shared and a rename by one row would
        // change what the next one starts from.
        EXPECT_EQ(names_in(dir.path()), (Names{"a.txt"}));
    }
}

// Calls the command directly, because run() would put a folder before --help.
TEST_F(RenameChainCommand, TheHelpNamesTheChainOptions) {
    out.str({});
    EXPECT_EQ(run_rename_command({"--help"}, out, err), 0);
    for (const char* option :
         {"--replace REGEX=TEXT", "--case MODE", "--ext-case MODE", "--counter START,STEP,PADDING",
          "--order ORDER", "--transforms JSON", "{date taken}"})
        EXPECT_THAT(out.str(), HasSubstr(option));
}

} // namespace
} // namespace tessaly::renaming
