/*
 * Runs the sorting engine on real files in temporary folders and checks what ends up on disk, in
 * the summary and in the console log. It goes from the parts to the whole: a single criterion, the
 * listing of files, the move of one file, then full runs, and last the folder structure that feeds
 * those runs. A full run takes the structure as name and parent pairs, a source folder, ordered
 * groups, and records read beforehand. Those records are a snapshot, so a file written after they
 * were read is still listed but has no record.
 */
#include <algorithm>
#include <filesystem>
#include <stop_token>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {

namespace fs = std::filesystem;
using config::Json;

using test::u8;

// --- criteria ----------------------------------------------------------------------------------

struct CriterionCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    const char* criterion; // JSON
    const char* file;      // the listed file's name
    std::size_t size;      // its size in bytes
    const char* record;    // JSON object, or nullptr for a file without a record
    bool met;
};
class Criterion : public ::testing::TestWithParam<CriterionCase> {};

// Each row gets its own folder and a real file of c.size bytes, because Size is measured on disk
// and not taken from the record. A null c.record reaches criterion_met as a null pointer, which is
// a different case from a record that lacks the key.
TEST_P(Criterion, IsMetExactlyAsTheTableSays) {
    const auto& c = GetParam();
    test::TempDir dir;
    const auto path = u8(dir.write(c.file, std::string(c.size, 'x')));
    const Json record = c.record ? Json::parse(c.record) : Json();
    EXPECT_EQ(criterion_met(Json::parse(c.criterion), path, c.record ? &record : nullptr), c.met);
}

// The mix of value types matters to the rows below. 320.0 is a decimal, so its text form "320.0"
// contains "20.0"; Channels is a whole number; Bit Depth is a number held as text; Codec is null,
// which must not equal the text "None". Changing a value or its type here can flip several rows.
constexpr const char* MEDIA = R"j({"Resolution": "1920x1080", "Bitrate (kbps)": 320.0, "Channels": 2,
    "Bit Depth": "16", "GPS Latitude": -48.85, "Framerate": 29.97, "Created": "05-03-2024",
    "Modified": "05-03-2024 10:15", "Codec": null, "Mode": "Joint stereo"})j";

// The closing lambda names each test after its label. Size limits are exact: 1.5 KB is 1.5 * 1024
// = 1536 bytes, so "less than" holds for 1535 and fails for 1536. Numeric fields compare by value,
// so "16" equals "16.0" and -48.85 is less than -48. Dates compare as calendar days: 05-03-2024 is
// 5 March, later than 29-02-2024, and an impossible day such as 31-02-2024 meets nothing, whatever
// the operator.
INSTANTIATE_TEST_SUITE_P(
    Table, Criterion,
    ::testing::Values(
        // Extension: the listed path's, compared in lower case, leading dot included.
        CriterionCase{"ExtUpperValueLowerFile",
                      R"j({"field":"Extension","operator":"equals","value":".JPG"})j", "photo.jpg", 1,
                      nullptr, true},
        CriterionCase{"ExtLowerValueUpperFile",
                      R"j({"field":"Extension","operator":"equals","value":".jpg"})j", "photo.JPG", 1,
                      nullptr, true},
        CriterionCase{"ExtWithoutDot", R"j({"field":"Extension","operator":"equals","value":"jpg"})j",
                      "photo.jpg", 1, nullptr, false},
        CriterionCase{"ExtOtherOperator", R"j({"field":"Extension","operator":"contains","value":".jpg"})j",
                      "photo.jpg", 1, nullptr, false},
        CriterionCase{"ExtNotAText", R"j({"field":"Extension","operator":"equals","value":[".jpg"]})j",
                      "photo.jpg", 1, nullptr, false},
        // Name: the full name, letter case respected.
        CriterionCase{"NameEqualsBase", R"j({"field":"Name","operator":"equals","value":"report"})j",
                      "report.pdf", 1, nullptr, false},
        CriterionCase{"NameEqualsFull", R"j({"field":"Name","operator":"equals","value":"report.pdf"})j",
                      "report.pdf", 1, nullptr, true},
        CriterionCase{"NameEndsWith", R"j({"field":"Name","operator":"ends with","value":".pdf"})j",
                      "report.pdf", 1, nullptr, true},
        CriterionCase{"NameStartsWith", R"j({"field":"Name","operator":"starts with","value":"rep"})j",
                      "report.pdf", 1, nullptr, true},
        CriterionCase{"NameContainsCase", R"j({"field":"Name","operator":"contains","value":"Rep"})j",
                      "report.pdf", 1, nullptr, false},
        CriterionCase{"NameContains", R"j({"field":"Name","operator":"contains","value":"port.p"})j",
                      "report.pdf", 1, nullptr, true},
        CriterionCase{"NameGreater", R"j({"field":"Name","operator":"greater than","value":"a"})j",
                      "report.pdf", 1, nullptr, false},
        // Size: the file's bytes now, against number times unit; strict.
        CriterionCase{"SizeAboveOneMB", R"j({"field":"Size","operator":"greater than","value":[1,"MB"]})j",
                      "a.bin", 1048577, nullptr, true},
        CriterionCase{"SizeExactlyOneMB", R"j({"field":"Size","operator":"greater than","value":[1,"MB"]})j",
                      "a.bin", 1048576, nullptr, false},
        CriterionCase{"SizeLess", R"j({"field":"Size","operator":"less than","value":[1.5,"KB"]})j", "a.bin",
                      1535, nullptr, true},
        CriterionCase{"SizeLessNotEqual", R"j({"field":"Size","operator":"less than","value":[1.5,"KB"]})j",
                      "a.bin", 1536, nullptr, false},
        CriterionCase{"SizeUnitUpperCased",
                      R"j({"field":"Size","operator":"greater than","value":[1,"kb"]})j", "a.bin", 1025,
                      nullptr, true},
        CriterionCase{"SizeUnknownUnitIsOne",
                      R"j({"field":"Size","operator":"greater than","value":[100,"TB"]})j", "a.bin", 101,
                      nullptr, true},
        CriterionCase{"SizeNumberAsText",
                      R"j({"field":"Size","operator":"greater than","value":[" 2 ","B"]})j", "a.bin", 3,
                      nullptr, true},
        CriterionCase{"SizeNumberUnreadable",
                      R"j({"field":"Size","operator":"greater than","value":["1,5","B"]})j", "a.bin", 3,
                      nullptr, false},
        CriterionCase{"SizeNotAPair", R"j({"field":"Size","operator":"greater than","value":[1]})j", "a.bin",
                      3, nullptr, false},
        CriterionCase{"SizeAsText", R"j({"field":"Size","operator":"greater than","value":"1 MB"})j", "a.bin",
                      3, nullptr, false},
        CriterionCase{"SizeEquals", R"j({"field":"Size","operator":"equals","value":[3,"B"]})j", "a.bin", 3,
                      nullptr, false},
        // Text fields: identical texts only.
        CriterionCase{"TextEquals", R"j({"field":"Resolution","operator":"equals","value":"1920x1080"})j",
                      "v.mp4", 1, MEDIA, true},
        CriterionCase{"TextCase", R"j({"field":"Mode","operator":"equals","value":"joint stereo"})j", "a.mp3",
                      1, MEDIA, false},
        CriterionCase{"TextNoRecord", R"j({"field":"Resolution","operator":"equals","value":"1920x1080"})j",
                      "v.mp4", 1, nullptr, false},
        CriterionCase{"TextNullValue", R"j({"field":"Codec","operator":"equals","value":"None"})j", "v.mp4",
                      1, MEDIA, false},
        CriterionCase{"TextMissingKey", R"j({"field":"Color Space","operator":"equals","value":"RGB"})j",
                      "v.mp4", 1, MEDIA, false},
        CriterionCase{"TextContains", R"j({"field":"Resolution","operator":"contains","value":"1920"})j",
                      "v.mp4", 1, MEDIA, false},
        // Numeric fields: both sides read as decimals.
        CriterionCase{"NumGreater", R"j({"field":"Bitrate (kbps)","operator":"greater than","value":"128"})j",
                      "a.mp3", 1, MEDIA, true},
        CriterionCase{"NumLess", R"j({"field":"Bitrate (kbps)","operator":"less than","value":"128"})j",
                      "a.mp3", 1, MEDIA, false},
        CriterionCase{"NumEqualsWithBlanks",
                      R"j({"field":"Bitrate (kbps)","operator":"equals","value":" 320 "})j", "a.mp3", 1,
                      MEDIA, true},
        CriterionCase{"NumRecordText", R"j({"field":"Bit Depth","operator":"equals","value":"16.0"})j",
                      "a.flac", 1, MEDIA, true},
        CriterionCase{"NumUnreadable", R"j({"field":"Channels","operator":"equals","value":"two"})j", "a.mp3",
                      1, MEDIA, false},
        CriterionCase{"NumNegative", R"j({"field":"GPS Latitude","operator":"less than","value":"-48"})j",
                      "p.jpg", 1, MEDIA, true},
        CriterionCase{"NumNoRecord", R"j({"field":"Framerate","operator":"greater than","value":"1"})j",
                      "v.mp4", 1, nullptr, false},
        CriterionCase{"NumStartsWith", R"j({"field":"Framerate","operator":"starts with","value":"29"})j",
                      "v.mp4", 1, MEDIA, false},
        // "contains" on the general row's numeric fields looks for the text in the value's text form.
        CriterionCase{"ContainsInDecimal",
                      R"j({"field":"Bitrate (kbps)","operator":"contains","value":"20.0"})j", "a.mp3", 1,
                      MEDIA, true},
        CriterionCase{"ContainsInWhole", R"j({"field":"Channels","operator":"contains","value":"2"})j",
                      "a.mp3", 1, MEDIA, true},
        CriterionCase{"ContainsMissing", R"j({"field":"Channels","operator":"contains","value":"6"})j",
                      "a.mp3", 1, MEDIA, false},
        CriterionCase{"ContainsNotOnGps", R"j({"field":"GPS Latitude","operator":"contains","value":"48"})j",
                      "p.jpg", 1, MEDIA, false},
        // Dates: the record's text up to its first blank, against day-month-year as typed.
        CriterionCase{"DateEquals", R"j({"field":"Created","operator":"equals","value":["5","3","2024"]})j",
                      "a.txt", 1, MEDIA, true},
        CriterionCase{"DateTwoDigitYear",
                      R"j({"field":"Created","operator":"equals","value":["5","3","24"]})j", "a.txt", 1,
                      MEDIA, false},
        CriterionCase{"DateDoesNotExist",
                      R"j({"field":"Created","operator":"less than","value":["31","02","2024"]})j", "a.txt",
                      1, MEDIA, false},
        CriterionCase{"DateLeapDay",
                      R"j({"field":"Created","operator":"greater than","value":["29","02","2024"]})j",
                      "a.txt", 1, MEDIA, true},
        CriterionCase{"DateEarlier",
                      R"j({"field":"Created","operator":"less than","value":["06","03","2024"]})j", "a.txt",
                      1, MEDIA, true},
        CriterionCase{"DateLater",
                      R"j({"field":"Created","operator":"greater than","value":["05","03","2024"]})j",
                      "a.txt", 1, MEDIA, false},
        CriterionCase{"DateUpToBlank",
                      R"j({"field":"Modified","operator":"equals","value":["05","3","2024"]})j", "a.txt", 1,
                      MEDIA, true},
        CriterionCase{"DateEmpty", R"j({"field":"Created","operator":"equals","value":["","",""]})j", "a.txt",
                      1, MEDIA, false},
        CriterionCase{"DateZeroDay",
                      R"j({"field":"Created","operator":"less than","value":["0","3","2025"]})j", "a.txt", 1,
                      MEDIA, false},
        CriterionCase{"DateNumbers", R"j({"field":"Created","operator":"equals","value":[5,3,2024]})j",
                      "a.txt", 1, MEDIA, false},
        CriterionCase{"DateTwoParts", R"j({"field":"Created","operator":"equals","value":["5","3"]})j",
                      "a.txt", 1, MEDIA, false},
        CriterionCase{"DateNoRecordKey",
                      R"j({"field":"Accessed","operator":"equals","value":["5","3","2024"]})j", "a.txt", 1,
                      MEDIA, false},
        // Fields and records the table does not know.
        CriterionCase{"UnknownField", R"j({"field":"Colour","operator":"equals","value":"red"})j", "a.txt", 1,
                      R"j({"Colour":"red"})j", false},
        CriterionCase{"NoValue", R"j({"field":"Name","operator":"equals"})j", "a.txt", 1, nullptr, false},
        CriterionCase{"NotAnObject", R"j(["Name","equals","a.txt"])j", "a.txt", 1, nullptr, false}),
    [](const auto& info) { return std::string(info.param.label); });

// --- file listing ------------------------------------------------------------------------------

TEST(OpenFolder, ListsFilesTopDownEachFolderBeforeItsSubfolders) {
    // One file at the top, two nested below a and one in b. The order of a and b themselves is
    // left open, since a directory's entries come in no fixed order.
    test::TempDir dir;
    dir.write("top.txt", "");
    dir.write("a/one.txt", "");
    dir.write("a/deep/two.txt", "");
    dir.write("b/three.txt", "");
    const auto files = open_folder(u8(dir.path()));
    ASSERT_TRUE(files.has_value());
    ASSERT_EQ(files->size(), 4u);
    // Files of the listed folder itself come before those of its subfolders, so the only top-level
    // file must be first.
    EXPECT_EQ((*files)[0], u8(dir / "top.txt"));
    const auto pos = [&](const char* rel) {
        // make_preferred() turns the "/" inside rel into the platform's separator, which is how
        // the listing spells its paths. A path that is not listed gives files->size(), here 4.
        return std::find(files->begin(), files->end(), u8((dir / rel).make_preferred())) - files->begin();
    };
    EXPECT_LT(pos("a/one.txt"), pos("a/deep/two.txt"));
    // A subtree is listed whole before the next sibling folder.
    EXPECT_EQ(pos("a/one.txt") < pos("b/three.txt"), pos("a/deep/two.txt") < pos("b/three.txt"));
}

// A followed folder link would bring in files from outside the source folder, and sorting would
// then move them. The file in the second temporary folder is there to show up in the list if that
// happens.
TEST(OpenFolder, DoesNotFollowLinksToFoldersButListsLinksToFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine cannot make symbolic links";
#endif
    test::TempDir dir, outside;
    outside.write("elsewhere.txt", "");
    dir.write("file.txt", "");
    fs::create_directory_symlink(outside.path(), dir / "linked");
    fs::create_symlink(dir / "file.txt", dir / "alias.txt");
    // The target gone.txt does not exist. The link is still listed, because it is an entry of the
    // folder and does not lead to a folder.
    fs::create_symlink(dir / "gone.txt", dir / "broken.txt");
    auto files = *open_folder(u8(dir.path()));
    // Sorted because the listing order within one folder is up to the file system.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{u8(dir / "alias.txt"), u8(dir / "broken.txt"),
                                               u8(dir / "file.txt")}));
}

TEST(OpenFolder, JoinsWithOneSeparatorAndGivesNothingForNoFolder) {
    test::TempDir dir;
    dir.write("x.txt", "");
    const char separator = static_cast<char>(fs::path::preferred_separator);
    // The folder already ends in a separator; joining must not add a second one, or the path would
    // no longer match the text that records are found by.
    EXPECT_EQ(*open_folder(u8(dir.path()) + separator), std::vector<std::string>{u8(dir / "x.txt")});
    EXPECT_FALSE(open_folder(std::string()).has_value());
    EXPECT_FALSE(open_folder(std::nullopt).has_value());
    // A folder that is named but missing gives an empty list, while an empty or absent name gives
    // no list at all. Callers can tell the two apart.
    EXPECT_TRUE(open_folder(u8(dir / "missing"))->empty());
}

// --- moving ------------------------------------------------------------------------------------

TEST(MoveFiles, NeverReplacesAndLeavesTheFileWhenTheDestinationIsMissing) {
    test::TempDir dir;
    // The same source serves all three attempts, so each refused move must leave it in place for
    // the next one.
    const auto src = u8(dir.write("in/a.txt", "new"));
    dir.write("out/a.txt", "old");
    EXPECT_FALSE(moveFiles(src, u8(dir / "out")));
    EXPECT_EQ(test::read_file(dir / "out/a.txt"), "old");
    EXPECT_TRUE(fs::exists(src));
    EXPECT_FALSE(moveFiles(src, u8(dir / "nowhere")));
    EXPECT_TRUE(fs::exists(src));
    // A refused move must not create the destination as a side effect; making folders belongs to
    // the run, not to the move of one file.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    fs::create_directory(dir / "empty");
    EXPECT_TRUE(moveFiles(src, u8(dir / "empty")));
    EXPECT_EQ(test::read_file(dir / "empty/a.txt"), "new");
    EXPECT_FALSE(fs::exists(src));
}

// fs::exists follows links and reports false for a broken one, so a check by it alone would take
// the name for free. The link itself must count as an entry that occupies the name.
TEST(MoveFiles, ABrokenLinkAtTheTargetCountsAsTaken) {
#ifdef _WIN32
    GTEST_SKIP() << "Wine cannot make symbolic links";
#endif
    test::TempDir dir;
    const auto src = u8(dir.write("a.txt", "x"));
    fs::create_directory(dir / "out");
    fs::create_symlink(dir / "nothing", dir / "out/a.txt");
    EXPECT_FALSE(moveFiles(src, u8(dir / "out")));
    // Checked with is_symlink, since exists() would say false for this link even while it is still
    // there.
    EXPECT_TRUE(fs::is_symlink(dir / "out/a.txt"));
    EXPECT_TRUE(fs::exists(src));
}

// --- StartSorting ------------------------------------------------------------------------------

Json group(const std::string& name, const std::string& destination, Json criteria = Json::array()) {
    // With the default empty criteria a group accepts every file, which is how the catch-all
    // groups in these tests are made.
    return Json{{"name", name}, {"destination", destination}, {"criteria", std::move(criteria)}};
}

// The value needs its leading dot: ".jpg" matches photo.jpg, "jpg" does not.
Json ext(const char* e) {
    return Json{{"field", "Extension"}, {"operator", "equals"}, {"value", e}};
}
// Letter case counts here, unlike in ext(): "holiday" matches holiday.jpg but "Holiday" would not.
Json name_has(const char* s) {
    return Json{{"field", "Name"}, {"operator", "contains"}, {"value", s}};
}

// Reads the records of all files listed at this moment. An absent list counts as empty, and files
// that give an empty record are left out, so the result can be shorter than the listing.
std::vector<Record> records_of(const std::string& folder) {
    std::vector<Record> out;
    const auto files = open_folder(folder);
    for (const auto& f : files.value_or(std::vector<std::string>{})) {
        auto r = get_file_info(f);
        if (!r.empty()) out.push_back(std::move(r));
    }
    return out;
}

// Gives each test a fresh folder with three files of different extensions, whose short contents
// show later which file ended up where.
class StartSortingRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = u8(dir.path());
        dir.write("holiday.jpg", "jpg");
        dir.write("notes.txt", "txt");
        dir.write("song.mp3", "mp3");
    }
    // Records are read before StartSorting begins, so they describe the files as they lie before
    // this run. Each call replaces summary and log, so a test that sorts twice must check the
    // first run before starting the second.
    void sort(const Json& tree, const Json& groups) {
        // Must exist before the run starts to catch its output, and the text is copied to log
        // before the capture ends with this function.
        common::ConsoleCapture console;
        summary = StartSorting(folder_pairs(tree, root), root, groups, records_of(root));
        log = console.out();
    }
    test::TempDir dir;
    std::string root;
    std::string log;
    SortSummary summary;
};

// holiday.jpg meets all three groups and goes to the first, Photos/2024. The other two files meet
// only the catch-all, so they land in Rest.
TEST_F(StartSortingRun, CreatesTheStructureAndTheFirstMatchingGroupTakesTheFile) {
    const Json tree = Json::parse(R"j({"Photos": {"2024": {}}, "Text": {}, "Rest": {}})j");
    const Json groups = Json::array({group("Pictures", u8(dir / "Photos/2024"), Json::array({ext(".jpg")})),
                                     group("Holiday", u8(dir / "Text"), Json::array({name_has("holiday")})),
                                     group("Everything", u8(dir / "Rest"))});
    sort(tree, groups);
    EXPECT_TRUE(fs::exists(dir / "Photos/2024/holiday.jpg"));
    EXPECT_FALSE(fs::exists(dir / "Text/holiday.jpg"));
    // The catch-all group last takes whatever no earlier group took.
    EXPECT_TRUE(fs::exists(dir / "Rest/notes.txt"));
    EXPECT_TRUE(fs::exists(dir / "Rest/song.mp3"));
    // One line for each of the four folders made: Photos, Photos/2024, Text and Rest. The
    // comparison is exact, so a line printed for a successful move would fail it.
    EXPECT_EQ(log, "Directory created successfully\nDirectory created successfully\n"
                   "Directory created successfully\nDirectory created successfully\n");
}

// Both groups match holiday.jpg. ByName stands first in the list and wins, although ByExt is
// defined first and its folder A comes first in the structure.
TEST_F(StartSortingRun, GroupOrderDecidesWhichOfTwoMatchingGroupsReceivesTheFile) {
    const Json tree = Json::parse(R"j({"A": {}, "B": {}})j");
    const Json by_ext = group("ByExt", u8(dir / "A"), Json::array({ext(".jpg")}));
    const Json by_name = group("ByName", u8(dir / "B"), Json::array({name_has("holiday")}));
    sort(tree, Json::array({by_name, by_ext}));
    EXPECT_TRUE(fs::exists(dir / "B/holiday.jpg"));
    EXPECT_FALSE(fs::exists(dir / "A/holiday.jpg"));
}

TEST_F(StartSortingRun, ASecondFileOfTheSameNameStaysAndALaterGroupMayTakeIt) {
    // Both files are called holiday.jpg and match both groups. The top one takes the name in
    // Photos; the one in sub finds it taken there and goes on to the second group, whose folder
    // Other is still free. A taken name therefore does not end the search for a group.
    dir.write("sub/holiday.jpg", "second");
    const Json tree = Json::parse(R"j({"Photos": {}, "Other": {}})j");
    const Json groups = Json::array({group("Pictures", u8(dir / "Photos"), Json::array({ext(".jpg")})),
                                     group("Sub", u8(dir / "Other"), Json::array({name_has("holiday")}))});
    sort(tree, groups);
    // The top folder's file is listed first, so it wins the name.
    EXPECT_EQ(test::read_file(dir / "Photos/holiday.jpg"), "jpg");
    EXPECT_EQ(test::read_file(dir / "Other/holiday.jpg"), "second");
    EXPECT_FALSE(fs::exists(dir / "sub/holiday.jpg"));
}

TEST_F(StartSortingRun, AnEarlierRunsResultsStayWithTheSameGroupsAndMoveOnWhenGroupsChange) {
    const Json tree = Json::parse(R"j({"Photos": {}, "Music": {}})j");
    const Json photos = group("Pictures", u8(dir / "Photos"), Json::array({ext(".jpg")}));
    // The destinations lie inside the source folder, so each later run lists the files that
    // earlier runs moved there and sorts them again.
    sort(tree, Json::array({photos}));
    ASSERT_TRUE(fs::exists(dir / "Photos/holiday.jpg"));
    sort(tree, Json::array({photos})); // its target is itself: it stays
    EXPECT_TRUE(fs::exists(dir / "Photos/holiday.jpg"));
    // The only group now accepts everything, so holiday.jpg leaves Photos for Music along with the
    // two files that no group took before.
    sort(tree, Json::array({group("AllToMusic", u8(dir / "Music"))}));
    EXPECT_TRUE(fs::exists(dir / "Music/holiday.jpg"));
    EXPECT_TRUE(fs::exists(dir / "Music/notes.txt"));
    EXPECT_FALSE(fs::exists(dir / "Photos/holiday.jpg"));
}

TEST_F(StartSortingRun, FilesWithoutARecordMeetOnlyTheFileSystemCriteria) {
    const Json tree = Json::parse(R"j({"Big": {}, "Wide": {}})j");
    // Must come before the two writes below; read any later, the records would cover the late
    // files and the test would prove nothing.
    const auto records = records_of(root);
    dir.write("late.bin", std::string(2048, 'x')); // appeared after loading: no record
    dir.write("late.mp4", "v");
    // Needs no record: late.bin has 2048 bytes, more than 1 * 1024. The fixture's own files have
    // three bytes each and stay out of Big.
    const Json size =
        Json{{"field", "Size"}, {"operator", "greater than"}, {"value", Json::array({1, "KB"})}};
    // late.mp4 meets the extension criterion but has no Resolution to compare. The value "None"
    // makes sure that a missing record is not treated as that text.
    const Json wide = Json{{"field", "Resolution"}, {"operator", "equals"}, {"value", "None"}};
    // Called directly because sort() would read fresh records and so include the late files.
    StartSorting(folder_pairs(tree, root), root,
                 Json::array({group("Big", u8(dir / "Big"), Json::array({size})),
                              group("Wide", u8(dir / "Wide"), Json::array({ext(".mp4"), wide}))}),
                 records);
    EXPECT_TRUE(fs::exists(dir / "Big/late.bin"));
    EXPECT_TRUE(fs::exists(dir / "late.mp4"));
}

TEST_F(StartSortingRun, RecordsAreFoundByTheirPathTextTheLaterOneCounting) {
    const Json tree = Json::parse(R"j({"Stereo": {}})j");
    std::vector<Record> records;
    // Two records share one path: the first says Mono, the last Joint stereo. The file moves only
    // if the last one counts. The record without a Path between them must be passed over without
    // disturbing the others.
    records.push_back(Json{{"Path", u8(dir / "song.mp3")}, {"Mode", "Mono"}});
    records.push_back(Json{{"Name", "no path"}});
    records.push_back(Json{{"Path", u8(dir / "song.mp3")}, {"Mode", "Joint stereo"}});
    const Json mode = Json{{"field", "Mode"}, {"operator", "equals"}, {"value", "Joint stereo"}};
    StartSorting(folder_pairs(tree, root), root,
                 Json::array({group("S", u8(dir / "Stereo"), Json::array({mode}))}), records);
    EXPECT_TRUE(fs::exists(dir / "Stereo/song.mp3"));
}

TEST_F(StartSortingRun, ARelativeDestinationIsFromTheWorkingFolderAndAMissingOneRefusesTheRun) {
    test::TempDir elsewhere;
    fs::create_directory(elsewhere / "kept");
    // Makes elsewhere the working folder, so that "kept" means elsewhere/kept and not a folder
    // below the sorted root.
    test::ScopedCwd cwd(elsewhere.path());
    sort(Json::object(), Json::array({group("Relative", "kept", Json::array({ext(".mp3")}))}));
    EXPECT_TRUE(fs::exists(elsewhere / "kept/song.mp3"));
    EXPECT_EQ(summary.moved, 1u);

    // notes.txt matches a group whose destination exists, yet it stays as well: one missing
    // relative destination refuses the whole run, not just its own group.
    sort(Json::object(), Json::array({group("Text", "kept", Json::array({ext(".txt")})),
                                      group("Missing", "not-there", Json::array({ext(".jpg")}))}));
    // Refused before any move: a missing relative folder would be made in the working folder.
    EXPECT_EQ(summary.refusal, "The destination 'not-there' of group 'Missing' does not exist; a relative "
                               "destination would be taken from the working folder.");
    // Zero although the first run moved a file, since the summary is replaced by each run.
    EXPECT_EQ(summary.moved, 0u);
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_FALSE(fs::exists(elsewhere / "not-there"));
}

TEST_F(StartSortingRun, AMissingFullPathDestinationIsCreatedAndOneThatIsAFileRefusesTheRun) {
    test::TempDir elsewhere;
    sort(Json::object(), Json::array({group("Deep", u8(elsewhere / "a/b"), Json::array({ext(".txt")}))}));
    // Both a and a/b are missing and get made, but only the group's full destination is reported,
    // not the parent made on the way.
    EXPECT_EQ(summary.created_destinations, std::vector<std::string>{u8(elsewhere / "a/b")});
    EXPECT_TRUE(fs::exists(elsewhere / "a/b/notes.txt"));
    EXPECT_NE(log.find("Created the missing destination '" + u8(elsewhere / "a/b") + "' of group 'Deep'"),
              std::string::npos);

    elsewhere.write("file", "");
    // The group accepts every file, so without the refusal song.mp3 would have been tried against
    // a destination that cannot hold it.
    sort(Json::object(), Json::array({group("Odd", u8(elsewhere / "file"))}));
    EXPECT_EQ(summary.refusal,
              "The destination '" + u8(elsewhere / "file") + "' of group 'Odd' is not a folder.");
    EXPECT_TRUE(fs::exists(dir / "song.mp3"));
}

TEST_F(StartSortingRun, TheSummaryCountsMovesTakenNamesAndFailuresPerFile) {
    // Five files are listed in this run. song.mp3 moves, the top holiday.jpg finds its name taken,
    // and Photos/holiday.jpg is already at its target. notes.txt and locked/x match no group and
    // appear in none of the counts.
    dir.write("Photos/holiday.jpg", "already here");
    dir.write("locked/x", "");
    const Json tree = Json::parse(R"j({"Photos": {}, "Music": {}})j");
    sort(tree, Json::array({group("P", u8(dir / "Photos"), Json::array({ext(".jpg")})),
                            group("M", u8(dir / "Music"), Json::array({ext(".mp3")}))}));
    EXPECT_EQ(summary.moved, 1u);
    EXPECT_EQ(summary.name_taken, 1u); // holiday.jpg; the one already in Photos is its own target
    EXPECT_EQ(summary.failed, 0u);
    // Each pair is source, then target. The target is the destination text joined with "/" on
    // every platform, so it is built as text here; dir / "Music/song.mp3" could differ in its
    // separator.
    EXPECT_EQ(summary.moves, (std::vector<std::pair<std::string, std::string>>{
                                 {u8(dir / "song.mp3"), u8(dir / "Music") + "/song.mp3"}}));
    EXPECT_EQ(summary_line(summary), "1 moved, 1 left in place (name taken), 0 failed");
}

TEST_F(StartSortingRun, AStopBetweenFilesEndsTheRunKeepingWhatMoved) {
    // Makes four files, so two are still waiting when the stop is asked for.
    dir.write("more.txt", "t");
    std::stop_source stop;
    std::size_t seen = 0;
    SortOptions options;
    options.stop = stop.get_token();
    options.run_progress = [&](std::size_t, std::size_t) {
        if (++seen == 2) stop.request_stop(); // asked once the second file has moved
    };
    common::ConsoleCapture console;
    // The structure passed below is empty, so the destination is made by hand.
    fs::create_directory(dir / "All");
    const auto result = StartSorting(Json::array(), root, Json::array({group("All", u8(dir / "All"))}),
                                     records_of(root), options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.moved, 2u);
    // No third call came: the stop is noticed before another file is handled, and the two finished
    // moves are not undone.
    EXPECT_EQ(seen, 2u);
}

TEST_F(StartSortingRun, AStopWhileTheRunIsWorkedOutMovesNothing) {
    const auto before = open_folder(root);
    std::stop_source stop;
    SortOptions options;
    options.stop = stop.get_token();
    // This callback reports while the run is still being worked out, before the moves that
    // run_progress follows. Asking for a stop at the first file therefore comes too early for
    // anything to have moved.
    options.progress = [&](std::size_t, std::size_t, std::size_t file, std::size_t) {
        if (file == 1) stop.request_stop();
    };
    common::ConsoleCapture console;
    const auto result = StartSorting(folder_pairs(Json::parse(R"j({"All": {}})j"), root), root,
                                     Json::array({group("All", u8(dir / "All"))}), records_of(root), options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.moved, 0u);
    // Compares files only; open_folder does not list empty folders, so this says nothing about
    // whether All was made.
    EXPECT_EQ(open_folder(root), before);
}

TEST_F(StartSortingRun, ATakenNameAtTheDestinationLeavesTheFileInPlace) {
    dir.write("Photos/holiday.jpg", "already here");
    sort(Json::parse(R"j({"Photos": {}})j"),
         Json::array({group("P", u8(dir / "Photos"), Json::array({ext(".jpg")}))}));
    // Both contents are checked, since a replaced target or a lost source would each leave a
    // holiday.jpg somewhere.
    EXPECT_EQ(test::read_file(dir / "Photos/holiday.jpg"), "already here");
    EXPECT_EQ(test::read_file(dir / "holiday.jpg"), "jpg");
}

TEST(StartSorting, WithoutASourceFolderTheStructureIsStillCreatedAndNothingMoves) {
    test::TempDir dir;
    common::ConsoleCapture console;
    // The structure carries its own root in its pairs, so Out can be made without a source folder.
    // The catch-all group has no files to take because nothing is listed.
    StartSorting(folder_pairs(Json::parse(R"j({"Out": {}})j"), u8(dir.path())), std::nullopt,
                 Json::array({group("All", u8(dir / "Out"))}), {});
    EXPECT_TRUE(fs::is_directory(dir / "Out"));
    EXPECT_TRUE(fs::is_empty(dir / "Out"));
}

// --- the folder structure as paths and pairs ----------------------------------------------------

// Pairs written with "/" as the tests' own spelling: below the given root, a folder's path is
// joined by the platform's separator.
Json native_pairs(const char* json) {
    // Each pair is a folder's name and its parent's path; only the parent is rewritten, so a "/"
    // inside a name stays as written.
    Json pairs = Json::parse(json);
    for (auto& pair : pairs) {
        auto parent = pair[1].get<std::string>();
        // Starts after the first character to keep the root's own "/": where the separator is "\",
        // "/out/Photos" becomes "/out\Photos". The parent text must not be empty, or begin() + 1
        // would pass its end.
        std::replace(parent.begin() + 1, parent.end(), '/', static_cast<char>(fs::path::preferred_separator));
        pair[1] = parent;
    }
    return pairs;
}

TEST(FolderStructure, PathsAndPairsFollowInsertionOrderParentsFirst) {
    // The keys are out of alphabetical order, so the checks fail if the JSON type or the walk
    // sorts them. "A" and "a" are separate folders.
    const Json tree = Json::parse(R"j({"b": {}, "Photos": {"2024": {"Summer": {}}}, "A": {}, "a": {}})j");
    // Relative paths use "/" on every platform, so they need no native_pairs.
    EXPECT_EQ(relative_folder_paths(tree),
              (std::vector<std::string>{"b", "Photos", "Photos/2024", "Photos/2024/Summer", "A", "a"}));
    EXPECT_EQ(folder_pairs(tree, "/out"),
              native_pairs(R"j([["b", "/out"], ["Photos", "/out"], ["2024", "/out/Photos"],
        ["Summer", "/out/Photos/2024"], ["A", "/out"], ["a", "/out"]])j"));
    // Index 2 is "2024", after "b" and "Photos". A root that already ends in "/" keeps it and gets
    // no second separator, so the expected text is the same on every platform.
    EXPECT_EQ(folder_pairs(tree, "/out/").at(2), Json::parse(R"j(["2024", "/out/Photos"])j"));
    EXPECT_EQ(folder_pairs(Json::object(), "/out"), Json::array());
    EXPECT_TRUE(relative_folder_paths(Json::object()).empty());
}

TEST(FolderStructure, SubfoldersOfATraversingNameGetNoPairs) {
    // A name that climbs out, such as ".." or "x/../..", still gets its own pair, but the walk
    // does not go below it, so "escape" and "deeper" are absent. Its sibling "fine" is not
    // affected.
    const Json tree =
        Json::parse(R"j({"..": {"escape": {}}, "ok": {"x/../..": {"deeper": {}}, "fine": {}}})j");
    EXPECT_EQ(
        folder_pairs(tree, "/out"),
        native_pairs(R"j([["..", "/out"], ["ok", "/out"], ["x/../..", "/out/ok"], ["fine", "/out/ok"]])j"));
}

} // namespace
} // namespace tessaly::sorting
