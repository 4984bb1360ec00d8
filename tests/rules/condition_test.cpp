/*
 * Checks how a JSON condition tree is read, how it decides about a file, how it explains itself
 * and why it is refused. Condition::read turns the tree into a condition or fills in an error; the
 * condition is then tested against a FileFacts together with a context that carries the current
 * time and the destination folder. Many tests go through helpers that write a real file of a given
 * size, age and opening bytes, then run that whole path once. Others build the FileFacts
 * themselves, to see whether media was read, to supply a ready record, or to try names with no
 * file behind them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/condition.hpp"
#include "back_function/rules/leaves.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::rules {
namespace {
namespace fs = std::filesystem;
using config::Json;
using namespace std::chrono_literals;

Json tree(const char* text) {
    return Json::parse(text);
}

// A file of `size` bytes starting with `head`, last changed `age` ago.
fs::path make_file(const test::TempDir& dir, const std::string& name, std::size_t size, Clock::duration age,
                   const std::string& head = {}) {
    std::string content = head;
    // The size never cuts the head short: the PDF row asks for 0 bytes and still gets its whole
    // head, while the GIF row asks for 64 and gets 6 bytes of head and 58 of filler.
    content.resize(std::max(size, head.size()), 'x');
    const fs::path path = dir.write(name, content);
    // The age is taken from the file system's own clock, whose epoch may differ from that of
    // Clock; only the duration is converted, never a point in time.
    fs::last_write_time(path, fs::file_time_type::clock::now() -
                                  std::chrono::duration_cast<fs::file_time_type::duration>(age));
    return path;
}

// Reads the tree and tests it once against the file. A refused tree fails the calling test with
// its reason and then counts as false; ASSERT_TRUE could not be used here, since it needs a
// function that returns void.
bool holds(const Json& json, const fs::path& file, const std::string& destination = {}) {
    std::string error;
    const auto condition = Condition::read(json, {}, &error);
    EXPECT_TRUE(condition) << error;
    if (!condition) return false;
    // Just the last path component is given as the name, which is why the pattern "sub" fails on
    // sub/a.txt while the path pattern "/sub/" finds it.
    FileFacts facts(file, file.filename().string());
    // The time is read after the file was written, so the age measured is slightly more than the
    // age asked for. Rows therefore stay well away from the limit, as with 60 minutes against 90.
    return condition->test(facts, {Clock::now(), destination});
}

struct LeafCase {
    const char* what;
    const char* tree;
    const char* file;
    std::size_t size;
    Clock::duration age;
    const char* head;
    bool holds;
};

class Leaves : public ::testing::TestWithParam<LeafCase> {};

TEST_P(Leaves, HoldForTheFilesTheySay) {
    const LeafCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = make_file(dir, c.file, c.size, c.age, c.head);
    EXPECT_EQ(holds(tree(c.tree), file), c.holds) << c.tree;
}

// The rows at 5 * MB and one byte less pass only if the condition reader also takes a megabyte as
// 1048576 bytes.
constexpr std::size_t MB = 1048576;
// These heads go into files called renamed.txt and picture.dat, so the extension cannot supply the
// expected type. The opposite row, fake.pdf, holds nothing but filler and must not count as a PDF.
const char* const PDF = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
const char* const GIF = "GIF89a";

// Size limits are inclusive: 2048 bytes passes a maximum of 2048, and 2049 fails "2 KB". Empty
// groups follow the usual logic, so an empty "any" is false and an empty "all" is true. In the
// nested row no name matches z, so "none" holds, which makes "any" and then "all" hold.
INSTANTIATE_TEST_SUITE_P(
    Table, Leaves,
    ::testing::Values(
        LeafCase{"name pattern", R"J({"name_matches": "^draft"})J", "draft-2.pdf", 10, 0s, "", true},
        LeafCase{"letter case counts", R"J({"name_matches": "^draft"})J", "Draft-2.pdf", 10, 0s, "", false},
        LeafCase{"unless told", R"J({"name_matches": "^draft", "ignore_case": true})J", "Draft-2.pdf", 10, 0s,
                 "", true},
        LeafCase{"searched anywhere", R"J({"name_matches": "\\.(pdf|docx)$"})J", "a.docx", 10, 0s, "", true},
        LeafCase{"path pattern", R"J({"path_matches": "/sub/"})J", "sub/a.txt", 10, 0s, "", true},
        LeafCase{"name is not the path", R"J({"name_matches": "sub"})J", "sub/a.txt", 10, 0s, "", false},
        LeafCase{"at least, units", R"J({"size": {"min": "5 MB"}})J", "a.bin", 5 * MB, 0s, "", true},
        LeafCase{"below the least", R"J({"size": {"min": "5 MB"}})J", "a.bin", 5 * MB - 1, 0s, "", false},
        LeafCase{"between", R"J({"size": {"min": "1KB", "max": 2048}})J", "a.bin", 2048, 0s, "", true},
        LeafCase{"above the most", R"J({"size": {"min": "1 KB", "max": "2 KB"}})J", "a.bin", 2049, 0s, "",
                 false},
        LeafCase{"within the last", R"J({"date": "modified", "within_last": "30 days"})J", "a", 1, 24h * 10,
                 "", true},
        LeafCase{"older", R"J({"date": "modified", "within_last": "30 days"})J", "a", 1, 24h * 40, "", false},
        LeafCase{"not within", R"J({"date": "modified", "not_within_last": "2 weeks"})J", "a", 1, 24h * 15,
                 "", true},
        LeafCase{"hours", R"J({"date": "modified", "within_last": "3 hours"})J", "a", 1, 4h, "", false},
        LeafCase{"minutes", R"J({"date": "modified", "within_last": "90 minutes"})J", "a", 1, 60min, "",
                 true},
        LeafCase{"between dates", R"J({"date": "modified", "between": ["2000-01-01", "2000-01-02"]})J", "a",
                 1, 0s, "", false},
        LeafCase{"content type", R"J({"content_type": "application/pdf"})J", "renamed.txt", 0, 0s, PDF, true},
        LeafCase{"type family", R"J({"content_type": "image/*"})J", "picture.dat", 64, 0s, GIF, true},
        LeafCase{"not by name", R"J({"content_type": "application/pdf"})J", "fake.pdf", 100, 0s, "", false},
        LeafCase{"all", R"J({"all": [{"name_matches": "a"}, {"size": {"max": 5}}]})J", "a", 1, 0s, "", true},
        LeafCase{"all fails on one", R"J({"all": [{"name_matches": "a"}, {"size": {"max": 5}}]})J", "a", 6,
                 0s, "", false},
        LeafCase{"any", R"J({"any": [{"name_matches": "b"}, {"name_matches": "a"}]})J", "a", 1, 0s, "", true},
        LeafCase{"none", R"J({"none": [{"name_matches": "b"}, {"name_matches": "a"}]})J", "a", 1, 0s, "",
                 false},
        LeafCase{"nested", R"J({"all": [{"any": [{"none": [{"name_matches": "z"}]}]}]})J", "a", 1, 0s, "",
                 true},
        LeafCase{"empty any", R"J({"any": []})J", "a", 1, 0s, "", false},
        LeafCase{"empty all", R"J({"all": []})J", "a", 1, 0s, "", true}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. "at least, units" becomes at_least__units, so two labels that differ only in
        // punctuation would collide.
        std::string name;
        // The cast is needed because isalnum is undefined for a negative char.
        for (const char ch : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(Condition, TheExampleRuleTakesOnlyTheOldLargeDocumentsNotDrafts) {
    const Json example = tree(R"J({"all": [
        {"any": [{"name_matches": "\\.pdf$", "ignore_case": true}, {"name_matches": "\\.docx$", "ignore_case": true}]},
        {"size": {"min": "5 MB"}},
        {"date": "modified", "not_within_last": "30 days"},
        {"none": [{"name_matches": "^draft"}]}]})J");
    test::TempDir dir;
    // Each file not taken breaks exactly one of the four parts: draft-report.pdf the "none",
    // small.pdf the size, fresh.docx the date and movie.mkv the name patterns. Dropping any one
    // part from the evaluation would thus show up as a file wrongly taken. Thesis.DOCX is taken
    // only because its pattern ignores case.
    struct File {
        const char* name;
        std::size_t size;
        Clock::duration age;
        bool taken;
    };
    for (const File& f :
         {File{"report.pdf", 6 * MB, 24h * 40, true}, File{"Thesis.DOCX", 6 * MB, 24h * 90, true},
          File{"draft-report.pdf", 6 * MB, 24h * 40, false}, File{"small.pdf", 1 * MB, 24h * 40, false},
          File{"fresh.docx", 6 * MB, 24h * 2, false}, File{"movie.mkv", 6 * MB, 24h * 40, false}})
        EXPECT_EQ(holds(example, make_file(dir, f.name, f.size, f.age)), f.taken) << f.name;
}

TEST(Condition, WrongTreesAreRefusedWithTheReasonAndWhere) {
    // `reason` is a piece of the message, not the whole of it. Positions count from 1, so the
    // broken second child is reported at all[2]. The dates 2024-13-01 and 2024-12-01 are also in
    // the wrong order, yet the complaint expected is about the format, so the dates must be
    // checked one by one before they are compared.
    const struct {
        const char* tree;
        const char* reason;
    } cases[] = {
        {R"J({"name_matches": "([a-z"})J", "not a valid regular expression"},
        {R"J({"all": [{"name_matches": "a"}, {"name_matches": "(b"}]})J", "all[2]: the pattern (b"},
        {R"J({"size": {"min": "5 MB", "max": "1 MB"}})J", "the smallest size is larger than the largest"},
        {R"J({"size": {"min": "5 parsecs"}})J", "is not a number of B, KB, MB or GB"},
        {R"J({"size": {}})J", "needs \"min\", \"max\" or both"},
        {R"J({"date": "modified", "within_last": "3 fortnights"})J",
         "not a number of minutes, hours, days or weeks"},
        {R"J({"date": "born", "within_last": "3 days"})J", "one of created, modified, accessed, media"},
        {R"J({"date": "created", "between": ["2024-02-01", "2024-01-01"]})J",
         "the first date is after the second"},
        {R"J({"date": "created", "between": ["2024-13-01", "2024-12-01"]})J", "must read as YYYY-MM-DD"},
        {R"J({"media_key": "Bitrate (kbps)", "operator": "about", "value": 1})J", "is not one of equals"},
        {R"J({"any": {"name_matches": "a"}})J", "a group holds a list"},
        {R"J({"colour": "blue"})J", "not a condition this program knows"},
        {R"J([1, 2])J", "a condition is an object"},
    };
    for (const auto& c : cases) {
        // A new string for each case keeps an earlier message from satisfying the search below.
        std::string error;
        EXPECT_FALSE(Condition::read(tree(c.tree), {}, &error)) << c.tree;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.tree << " gave: " << error;
    }
}

TEST(Condition, ReadsMediaOnlyWhenALeafAsksForAMediaKey) {
    test::TempDir dir;
    const fs::path song = make_file(dir, "song.mp3", 100, 0s);
    // The result is dereferenced without a check, so this shorthand is only for trees known to be
    // valid.
    const auto read = [](const char* text) { return *Condition::read(tree(text), {}); };
    // The name pattern already holds for song.mp3, which settles the "any" without its second
    // leaf.
    const Condition by_name = read(
        R"J({"any": [{"name_matches": "song"}, {"media_key": "Channels", "operator": "equals", "value": 2}]})J");
    FileFacts first(song, "song.mp3");
    EXPECT_TRUE(by_name.test(first, {}));
    EXPECT_FALSE(first.media_was_read()) << "the name decided; the media key was not needed";

    const Condition by_key = read(R"J({"media_key": "Channels", "operator": "equals", "value": 2})J");
    // A second FileFacts is needed because the record of whether media was read belongs to the
    // object. The answer of the test is ignored: the file is only filler, and what counts is that
    // the media leaf caused a read.
    FileFacts second(song, "song.mp3");
    by_key.test(second, {});
    EXPECT_TRUE(second.media_was_read());
}

TEST(Condition, MediaKeysCompareAsNumbersOrAsText) {
    const Json record =
        Json::parse(R"J({"Bitrate (kbps)": 320, "Codec": "AVC", "Resolution": "1920x1080"})J");
    // A value written as a string is still compared as a number when both sides are numeric: 320
    // is greater than "128" and "40". Only "as": "text" switches to comparing characters, where
    // '3' comes before '4'. A key absent from the record, such as Framerate, gives false.
    const struct {
        const char* tree;
        bool holds;
    } cases[] = {
        {R"J({"media_key": "Bitrate (kbps)", "operator": "greater than", "value": "128"})J", true},
        {R"J({"media_key": "Bitrate (kbps)", "operator": "less than", "value": 1000})J", true},
        // As text "320" sorts before "40".
        {R"J({"media_key": "Bitrate (kbps)", "operator": "greater than", "value": "40", "as": "text"})J",
         false},
        {R"J({"media_key": "Bitrate (kbps)", "operator": "greater than", "value": "40"})J", true},
        {R"J({"media_key": "Codec", "operator": "equals", "value": "AVC"})J", true},
        {R"J({"media_key": "Codec", "operator": "not equals", "value": "AVC"})J", false},
        {R"J({"media_key": "Resolution", "operator": "contains", "value": "1080"})J", true},
        {R"J({"media_key": "Framerate", "operator": "equals", "value": "25"})J", false},
    };
    for (const auto& c : cases) {
        const auto condition = Condition::read(tree(c.tree), {});
        ASSERT_TRUE(condition) << c.tree;
        // No clip.mp4 is ever written; the answers have to come from the record alone.
        FileFacts facts("clip.mp4", "clip.mp4");
        // The record is handed over by pointer, so it is declared outside the loop and outlives
        // every FileFacts that uses it.
        facts.use_record(&record);
        EXPECT_EQ(condition->test(facts, {}), c.holds) << c.tree;
        EXPECT_FALSE(facts.media_was_read()) << "the record given is used, not read again";
    }
}

TEST(Condition, ADuplicateHasTheSameSizeAndContentInTheDestination) {
    test::TempDir dir;
    // This content and that of dest/photo.jpg are both 10 bytes long, so size alone cannot tell
    // them apart. The true duplicate has a different name, which shows that names play no part.
    const fs::path file = dir.write("in/photo.jpg", "same bytes");
    dir.write("dest/other-name.jpg", "same bytes");
    dir.write("dest/photo.jpg", "same size!"); // the same length, other bytes
    dir.write("elsewhere/x.jpg", "other bytes entirely");
    const Json duplicate = tree(R"J({"duplicate_in_destination": true})J");
    EXPECT_TRUE(holds(duplicate, file, (dir / "dest").string()));
    EXPECT_FALSE(holds(duplicate, file, (dir / "elsewhere").string()));
    EXPECT_FALSE(holds(duplicate, file, "")) << "no destination, no duplicate";
    // The folder "in" holds no file but the one being tested, so a comparison that failed to leave
    // it out would answer true here.
    EXPECT_FALSE(holds(duplicate, file, (dir / "in").string())) << "a file is not its own duplicate";
}

TEST(Condition, ExplainsEveryLeafWithWhatTheFileShowed) {
    test::TempDir dir;
    const fs::path file = make_file(dir, "draft.pdf", 2048, 0s);
    const auto condition =
        Condition::read(tree(R"J({"all": [{"name_matches": "^draft"}, {"size": {"min": "1 MB"}}]})J"), {});
    ASSERT_TRUE(condition);
    FileFacts facts(file, "draft.pdf");
    const auto lines = condition->explain(facts, {});
    // One line for the group and one for each leaf, with leaves indented by two spaces. The group
    // already fails on size, 2048 bytes against 1048576, but both leaves are listed whatever the
    // outcome.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[no]  all of:");
    EXPECT_EQ(lines[1], "  [yes] name matches ^draft: name is draft.pdf");
    EXPECT_EQ(lines[2], "  [no]  size at least 1 MB: size is 2048 bytes");
}

// Literal patterns are answered without the automaton; every answer must be the automaton's.
TEST(Condition, PatternsAnswerAsTheRegularExpressionWould) {
    // Plain words, anchored words and escaped signs stand beside patterns that need a real
    // expression, such as "a.b" and "\\d". The pairs are chosen to tell near neighbours apart:
    // "a.b" fits both axb and a.b, while "a\\.b" fits only the second.
    const char* const patterns[] = {"^draft", "\\.pdf$", "report",      "^a$",     "",
                                    "^",      "$",       "\\$5",        "a\\.b",   "x/y",
                                    "a.b",    "\\d",     "^draft-\\d+", "\\bword", "(pdf|docx)$",
                                    "[a-c]",  "DRAFT",   "\\^a",        "a\\$"};
    // "x\ndraft" asks whether ^ also holds after a line break; the answer required is whatever
    // std::regex gives. The literal before "DRAFT" is split because the D would otherwise be read
    // as one more hex digit of \x84.
    const std::string subjects[] = {"draft.pdf",
                                    "Draft.PDF",
                                    "my report",
                                    "a",
                                    "",
                                    "$5 off",
                                    "axb",
                                    "a.b",
                                    "x\ndraft",
                                    "\xc3\x84"
                                    "DRAFT",
                                    "x/y/z",
                                    "draft-12.txt",
                                    "a word",
                                    "^a",
                                    "a$",
                                    "DRAFT.pdf"};
    for (const bool ignore : {false, true})
        for (const char* pattern : patterns) {
            Json leaf{{"name_matches", pattern}, {"ignore_case", ignore}};
            const auto condition = Condition::read(leaf, {});
            ASSERT_TRUE(condition) << pattern;
            // The reference must be built with the same case setting as the leaf, or the two would
            // differ for reasons that have nothing to do with the shortcut.
            auto flags = std::regex::ECMAScript;
            if (ignore) flags |= std::regex::icase;
            const std::regex automaton(pattern, flags);
            for (const auto& subject : subjects) {
                // The subject serves directly as the file's name, which allows the empty string
                // and names with slashes or line breaks that could not be created on disk.
                FileFacts facts = FileFacts::fixed(subject, std::nullopt, std::nullopt);
                // regex_search, not regex_match, is the right yardstick, since a name pattern may
                // match anywhere in the name unless it is anchored.
                EXPECT_EQ(condition->test(facts, {}), std::regex_search(subject, automaton))
                    << "pattern " << pattern << (ignore ? " (any case)" : "") << " on " << subject;
            }
        }
}

// Units are read in either case and the space before them is optional. A bare number means bytes,
// while a negative size, a unit with no number and a boolean give no value at all, which is
// distinct from 0. Comparing doubles for equality is exact here: 1.5 GB is 1610612736 bytes, a
// whole number that a double holds without rounding.
TEST(Sizes, ReadWithTheirUnits) {
    const struct {
        Json value;
        std::optional<double> bytes;
    } cases[] = {{Json(512), 512.0},         {Json("2 KB"), 2048.0},    {Json("1.5GB"), 1.5 * 1073741824.0},
                 {Json("3 b"), 3.0},         {Json("7 mb"), 7.0 * MB},  {Json("-1 MB"), std::nullopt},
                 {Json("MB"), std::nullopt}, {Json(true), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(read_size(c.value), c.bytes) << c.value.dump();
}

} // namespace
} // namespace tessaly::rules
