// The renaming chain end to end: the new template parts, the transforms after the template, the
// order that numbers the counters, and the clashes the plan marks before anything is renamed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/renaming/renaming_engine.hpp"
#include "tests/renaming/renaming_test_support.hpp"

namespace tessaly::renaming {
namespace {
using config::Json;
using test::copy_fixture;
using test::field;
using test::names_in;
using test::text_field;
using Names = std::set<std::string>;

// A Counter record with all three numbers set. The step may be negative, which counts down.
Json counter(int start, int step, int padding) {
    Json c = field("Counter");
    c["start"] = start, c["step"] = step, c["padding"] = padding;
    return c;
}

// Takes the record by value, so the caller's own is left as it was.
Json with_fallback(Json f, const std::string& fallback) {
    f["fallback"] = fallback;
    return f;
}

// Runs the engine on the folder in dir and keeps its log in lines, without the command line in
// between.
class RenameChain : public ::testing::Test {
protected:
    // The transforms come as JSON text, as a user would write them. The defaults mean no
    // transforms, no chosen order and a real run, so a test that only wants a plan has to pass
    // dry_run.
    RenameSummary run(const Json& rules, const char* transforms = "[]", const std::string& order = {},
                      bool dry_run = false) {
        RenameOptions options;
        options.transforms = config::parse_json_text(transforms);
        options.order = order;
        options.dry_run = dry_run;
        // Emptied first, so lines.back() is the last line of this run.
        lines.clear();
        return run_template_renaming(
            test::u8(dir.path()), rules, [this](const std::string& l) { lines.push_back(l); }, options);
    }
    // Gives the planned name of one file, or "(none)" if the run has no outcome for it, so a
    // missing file fails as a plain mismatch.
    std::string outcome_of(const RenameSummary& s, const std::string& file) {
        for (const auto& o : s.outcomes)
            if (o.file == file) return o.new_name;
        return "(none)";
    }

    test::TempDir dir;
    std::vector<std::string> lines;
};

// IMG_0050 was taken at 07:00, IMG_0010 at 09:00 and IMG_0042 at 10:00, so they become 001, 002
// and 003.
TEST_F(RenameChain, CameraShotsAreNumberedInTheOrderTheyWereTaken) {
    // Name order and the order of taking differ; the folder's listing order is a third one.
    copy_fixture(dir, "taken_0900.jpg", "IMG_0010.JPG");
    copy_fixture(dir, "taken_1000.jpg", "IMG_0042.JPG");
    copy_fixture(dir, "taken_0700.jpg", "IMG_0050.JPG");
    const Json rules =
        Json::array({field("Date Taken", "%Y-%m-%d"), text_field(" Paris "), counter(1, 1, 3)});
    // The case transform names only the extension, so ".JPG" becomes ".jpg" and "Paris" keeps its
    // capital.
    const auto s = run(rules, R"([{"type":"case","extension":"lower"}])", "media-date");
    EXPECT_EQ(s.renamed, 3);
    EXPECT_EQ(names_in(dir.path()),
              (Names{"2024-07-14 Paris 001.jpg", "2024-07-14 Paris 002.jpg", "2024-07-14 Paris 003.jpg"}));
    // The set of names is the same for any numbering, so the first and last shots are also
    // compared byte for byte with their fixtures.
    EXPECT_EQ(test::read_file(dir / "2024-07-14 Paris 003.jpg"),
              test::read_file(test::renaming_fixture("taken_1000.jpg")));
    EXPECT_EQ(test::read_file(dir / "2024-07-14 Paris 001.jpg"),
              test::read_file(test::renaming_fixture("taken_0700.jpg")));
}

TEST_F(RenameChain, ASongIsNamedByItsTags) {
    copy_fixture(dir, "song.mp3", "01 - song.mp3");
    // Nothing in the rules takes the old name, so "01 - song" is gone and only the extension
    // stays.
    const auto s = run(Json::array({field("Tag", "artist"), text_field(" - "), field("Tag", "title")}));
    EXPECT_EQ(s.renamed, 1);
    EXPECT_EQ(names_in(dir.path()), (Names{"Artist - Title.mp3"}));
}

// Each row plans a name for a single fixture in a folder of its own and compares it with the
// wanted one.
TEST_F(RenameChain, EachNewFieldGivesItsValue) {
    struct Row {
        const char* label;
        const char* fixture;
        Json rules;
        const char* want;
    };
    // A field's separator follows its value, so the first row gives "3", " ", "Album", " ",
    // "2019". "ALBUM" finds its tag although it is in capitals. The last row has ".jpg" twice
    // because the field's value is itself the extension and the file's own is still added.
    const Row rows[] = {
        {"track without its total, album, year", "song.mp3",
         Json::array({field("Tag", "track", " "), field("Tag", "ALBUM", " "), field("Tag", "year")}),
         "3 Album 2019.mp3"},
        {"camera make and model, cleaned of what names may not hold", "dated.jpg",
         Json::array({field("Tag", "make", " "), field("Tag", "model")}), "Acme PhoneX 12.jpg"},
        {"date taken prefers DateTimeOriginal of the Exif directory", "dated.jpg",
         Json::array({field("Date Taken", "%Y%m%d-%H%M%S")}), "20190102-030405.jpg"},
        {"date taken of a song is its date tag", "song.mp3", Json::array({field("Date Taken")}),
         "2019-05-01.mp3"},
        {"a tag the file lacks takes its fallback text", "nodate.jpg",
         Json::array({with_fallback(field("Tag", "artist"), "Unknown"), text_field("-"),
                      with_fallback(field("Date Taken"), "undated")}),
         "Unknown-undated.jpg"},
        {"a media field of the property record", "dated.jpg",
         Json::array({field("Media Field", "Extension")}), ".jpg.jpg"},
    };
    for (const auto& row : rows) {
        test::TempDir here;
        std::filesystem::copy_file(test::renaming_fixture(row.fixture), here / row.fixture);
        RenameOptions options;
        // The planned name is all a row needs, so nothing is renamed.
        options.dry_run = true;
        const auto s = run_template_renaming(
            test::u8(here.path()), row.rules, [](const std::string&) {}, options);
        // An assertion that stops the test, because the next line reads the first outcome.
        ASSERT_EQ(s.outcomes.size(), 1u) << row.label;
        EXPECT_EQ(s.outcomes[0].new_name, row.want) << row.label << ": " << s.outcomes[0].detail;
    }
}

// The rules run on a subfolder because the name of the temporary folder itself is not known
// beforehand. "trip", the separator "_" and "a" give "trip_a".
TEST_F(RenameChain, TheParentFolderGivesItsName) {
    dir.write("trip/a.txt", "a");
    RenameOptions options;
    const auto s = run_template_renaming(
        test::u8(dir / "trip"), Json::array({field("Parent Folder", {}, "_"), field("Original Name")}),
        [](const std::string&) {}, options);
    EXPECT_EQ(s.renamed, 1);
    EXPECT_EQ(names_in(dir / "trip"), (Names{"trip_a.txt"}));
}

// The files are made so that the four orders give different results or numbers: they hold 10, 2
// and 1 bytes, and their times are 3000, 1000 and 2000.
TEST_F(RenameChain, CountersFollowTheChosenOrderWithTheirStartStepAndPadding) {
    dir.write("10.txt", "ten bytes!");
    dir.write("2.txt", "22");
    dir.write("B1.txt", "b");
    test::set_mtime(dir / "10.txt", 3000);
    test::set_mtime(dir / "2.txt", 1000);
    test::set_mtime(dir / "B1.txt", 2000);
    // Natural order reads 2 before 10, while name order compares characters and puts "10" before
    // "2". Size goes from the smallest up. With start 3 and step -1, the oldest file gets 3 and
    // the newest 1.
    const struct {
        const char* order;
        Json counter;
        std::map<std::string, std::string> want;
    } rows[] = {
        {"natural", counter(1, 1, 2), {{"2.txt", "n01.txt"}, {"10.txt", "n02.txt"}, {"B1.txt", "n03.txt"}}},
        {"name", counter(1, 1, 1), {{"10.txt", "n1.txt"}, {"2.txt", "n2.txt"}, {"B1.txt", "n3.txt"}}},
        {"size", counter(10, 10, 3), {{"B1.txt", "n010.txt"}, {"2.txt", "n020.txt"}, {"10.txt", "n030.txt"}}},
        {"modified", counter(3, -1, 1), {{"2.txt", "n3.txt"}, {"B1.txt", "n2.txt"}, {"10.txt", "n1.txt"}}},
    };
    for (const auto& row : rows) {
        // A dry run, so every order sees the same three files under their old names.
        const auto s = run(Json::array({text_field("n"), row.counter}), "[]", row.order, true);
        for (const auto& [file, name] : row.want)
            EXPECT_EQ(outcome_of(s, file), name) << row.order << " " << file;
    }
}

// The pattern is anchored at both ends and still matches, so the transforms see "IMG_0042" without
// its extension. The second transform works on the result of the first.
TEST_F(RenameChain, TransformsRunAfterTheTemplateAndTheirCleanedNameIsUsed) {
    dir.write("IMG_0042.JPG", "x");
    const auto s = run(Json::array({field("Original Name")}),
                       R"([{"type":"replace","find":"^IMG_(\\d+)$","with":"photo $1/ok","regex":true},
                           {"type":"case","name":"title","extension":"lower"}])");
    EXPECT_EQ(s.renamed, 1);
    // The slash a transform put in goes, like any path separator: the file stays in its folder.
    EXPECT_EQ(names_in(dir.path()), (Names{"Photo 0042ok.jpg"}));
}

// A transform that does not compile and an order that is not known both stop the run as a whole,
// before the good template is put to use.
TEST_F(RenameChain, ABadTransformOrOrderRenamesNothingAndSaysWhy) {
    dir.write("a.txt", "a");
    for (const auto& [transforms, order, why] :
         {std::tuple{R"([{"type":"replace","find":"[","regex":true}])", "",
                     "transform 1 has a regular expression"},
          std::tuple{"[]", "colour", "the order \"colour\" is none of"}}) {
        const auto s = run(Json::array({text_field("b")}), transforms, order);
        // The reason is returned in chain_error, and the last log line tells the user that nothing
        // was done.
        EXPECT_THAT(s.chain_error, ::testing::StartsWith(why));
        EXPECT_THAT(lines.back(), ::testing::HasSubstr("no file was renamed"));
        EXPECT_EQ(s.renamed, 0);
        EXPECT_EQ(names_in(dir.path()), (Names{"a.txt"}));
    }
}

// One dry run holds two clashes and one refusal, so the counts at the end also show that the kinds
// are kept apart.
TEST_F(RenameChain, ClashesAreMarkedBeforeAnythingIsRenamed) {
    // dated.jpg wants "PhoneX 12.jpg", which a file that stays (no Model tag) holds; the two
    // texts want one name; a name over 255 bytes is refused.
    copy_fixture(dir, "dated.jpg");
    // The pattern below turns this name into itself, so the file stays and keeps the name that
    // dated.jpg wants.
    copy_fixture(dir, "nodate.jpg", "PhoneX 12.jpg");
    dir.write("x.txt", "x");
    dir.write("y.txt", "y");
    dir.write("long.md", "l");
    // 300 bytes and ".md" make the 303 bytes named in the message.
    const std::string long_base(300, 'L');
    const Json rules = Json::array({field("Original Name")});
    const auto s = run(rules,
                       (R"([{"type":"replace","find":"^(dated|PhoneX 12)$","with":"PhoneX 12","regex":true},
                            {"type":"replace","find":"^[xy]$","with":"same","regex":true},
                            {"type":"replace","find":"long","with":")" +
                        long_base + R"("}])")
                           .c_str(),
                       "", true);
    // The pointers lead into s.outcomes, so s has to outlive the map and stay unchanged.
    std::map<std::string, const RenameOutcome*> by_file;
    for (const auto& o : s.outcomes)
        by_file[o.file] = &o;
    // The clash is settled with "_1" before the extension, and the outcome still says who holds
    // the plain name.
    EXPECT_EQ(by_file["dated.jpg"]->new_name, "PhoneX 12_1.jpg");
    EXPECT_EQ(by_file["dated.jpg"]->clash, "'PhoneX 12.jpg' is taken by a file that is not renamed");
    // Which of the two texts is planned first is left open. The one without a clash is taken as
    // first, and the other must carry the number and name it as the rival.
    const auto* first = by_file["x.txt"]->clash.empty() ? by_file["x.txt"] : by_file["y.txt"];
    const auto* second = first == by_file["x.txt"] ? by_file["y.txt"] : by_file["x.txt"];
    EXPECT_EQ(first->new_name, "same.txt");
    EXPECT_EQ(second->new_name, "same_1.txt");
    EXPECT_EQ(second->clash, "'same.txt' is also wanted by '" + first->file + "'");
    EXPECT_EQ(by_file["long.md"]->kind, RenameOutcome::Kind::Failed) << ::testing::PrintToString(lines);
    EXPECT_THAT(by_file["long.md"]->detail, ::testing::StartsWith("File name too long (303 bytes"));
    // dated.jpg and the second text are the two clashes. The long name counts as refused and not
    // as a clash.
    EXPECT_EQ(s.clashes, 2);
    EXPECT_EQ(s.refused, 1);
}

// A name held by a file that is itself about to move is free to take, so none of these cases may
// end in a "_1".
TEST_F(RenameChain, SwapsChainsAndCyclesGetTheirNamesWithoutNumbers) {
    // 1->2, 2->3, 3->4 is a chain (3 must go first); with 4 read as 1 it is a cycle of three; a<->b swaps.
    const struct {
        const char* label;
        std::vector<std::string> files;
        const char* transforms;
        std::map<std::string, std::string> want; // new name -> content (the old name)
    } rows[] = {
        {"chain", {"1.txt", "2.txt", "3.txt"}, "[]", {{"2.txt", "1"}, {"3.txt", "2"}, {"4.txt", "3"}}},
        {"cycle of three",
         {"1.txt", "2.txt", "3.txt"},
         R"([{"type":"replace","find":"4","with":"1"}])",
         {{"2.txt", "1"}, {"3.txt", "2"}, {"1.txt", "3"}}},
    };
    for (const auto& row : rows) {
        test::TempDir here;
        for (const auto& f : row.files)
            here.write(f, f.substr(0, 1));
        RenameOptions options;
        options.order = "natural";
        options.transforms = config::parse_json_text(row.transforms);
        // The dry run comes first and has to leave the folder alone, since the real run then
        // starts from the same files and must report the same counts.
        for (bool dry : {true, false}) {
            options.dry_run = dry;
            const auto s = run_template_renaming(
                test::u8(here.path()), Json::array({counter(2, 1, 1)}), [](const std::string&) {}, options);
            EXPECT_EQ(s.renamed, 3) << row.label;
            EXPECT_EQ(s.clashes, 0) << row.label;
        }
        Names want_names;
        // Each file holds its old digit, so the content shows that no file was overwritten on the
        // way.
        for (const auto& [name, content] : row.want) {
            want_names.insert(name);
            EXPECT_EQ(test::read_file(here / name), content) << row.label << " " << name;
        }
        EXPECT_EQ(names_in(here.path()), want_names) << row.label;
    }
    dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    // The transforms run one after another on the same name, so "a" goes through "T": a becomes T
    // and then b, while b becomes a. Without that step, "a" turned into "b" would be turned back
    // by the next rule.
    const auto s = run(Json::array({field("Original Name")}),
                       R"([{"type":"replace","find":"^a$","with":"T","regex":true},
                           {"type":"replace","find":"^b$","with":"a","regex":true},
                           {"type":"replace","find":"^T$","with":"b","regex":true}])");
    EXPECT_EQ(s.renamed, 2);
    EXPECT_EQ(names_in(dir.path()), (Names{"a.txt", "b.txt"}));
    // The contents have changed places, which the names alone could not show.
    EXPECT_EQ(test::read_file(dir / "a.txt"), "B");
    EXPECT_EQ(test::read_file(dir / "b.txt"), "A");
}

} // namespace
} // namespace tessaly::renaming
