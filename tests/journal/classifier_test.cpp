/*
 * Feeds hand-made USN change-journal records to the classifier and checks which file events come
 * out. A rig supplies a table that maps file references to paths, a clock the test moves, and a
 * list that collects events over all reads. Most behaviour is covered by a table of read
 * sequences, each with its time gaps, records and expected events. Further tests check the path
 * rules directly, the fields of one event, the memory of earlier paths, and the same logic with
 * Linux paths.
 */
#include "back_function/journal/classifier.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/journal/journal_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::journal {
namespace {
using test::ClassifierRig;
using test::UsnRec;
namespace R = reason;

// These stand for file reference numbers. GONE and the literal 998 are left out of the path table,
// so looking them up fails, as it does for a folder that no longer exists.
constexpr std::uint64_t ROOT = 5, DATA = 10, OTHER = 11, BIN = 20, WINDOWS = 30, APPDATA = 40,
                        PROGRAMDATA = 41, SVI = 42, GONE = 999;

void windows_folders(ClassifierRig& rig) {
    // An event path is normally the parent's path plus the name in the record. That is why file
    // 100 gives C:\Data\a.txt in most cases although its own entry says something else; that entry
    // counts only when the parent cannot be resolved. The root already ends in a backslash, and
    // joining must not add a second.
    rig.resolver.paths = {{ROOT, "C:\\"},
                          {DATA, "C:\\Data"},
                          {OTHER, "C:\\Other"},
                          {BIN, "C:\\$Recycle.Bin\\S-1-5-21-1000"},
                          {WINDOWS, "C:\\Windows\\System32"},
                          {APPDATA, "C:\\Users\\user1\\AppData\\Local"},
                          {PROGRAMDATA, "C:\\ProgramData\\Vendor"},
                          {SVI, "C:\\System Volume Information"},
                          {100, "C:\\Other\\report.txt"}}; // where file 100 lies now, once resolved by itself
}

// An absent dest is compared as absent, so an event that carries an empty destination would not
// match.
struct Expected {
    std::string action;
    std::string src;
    std::optional<std::string> dest = std::nullopt;
};
// One read buffer, read after the clock moved on by `gap` seconds.
struct Read {
    // The gap passes before the records are read, so the gap of the first read has no earlier read
    // to be measured from.
    double gap = 0;
    std::vector<UsnRec> records;
};
struct SequenceCase {
    // The label becomes part of the test name, so it must be unique and made of letters, digits
    // and underscores only, as GoogleTest requires.
    const char* label;
    std::vector<Read> reads;
    // An empty list is a real expectation: the sequence must give no event at all.
    std::vector<Expected> events;
};

class JournalSequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(JournalSequences, GiveTheEventsOfTheirKind) {
    ClassifierRig rig;
    windows_folders(rig);
    // One rig serves all reads of a case, so what the classifier remembers from one buffer can
    // affect the next. Events are compared only at the end, as one list.
    for (const auto& read : GetParam().reads) {
        rig.clock.advance(read.gap);
        rig.read(read.records);
    }
    std::vector<Expected> got;
    for (const auto& e : rig.events)
        got.push_back({e.action_type, e.src_path, e.dest_path});
    // The sizes must agree before the loop, which indexes the expected list by the position in the
    // received one.
    ASSERT_EQ(got.size(), GetParam().events.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].action, GetParam().events[i].action) << i;
        EXPECT_EQ(got[i].src, GetParam().events[i].src) << i;
        EXPECT_EQ(got[i].dest, GetParam().events[i].dest) << i;
    }
}

// The next three records belong to one creation. The journal adds up reasons while a file is open,
// so the create flag appears again in the extend and close records. Counting each of them would
// report the same file three times.
const UsnRec create_a{.file_ref = 100, .parent_ref = DATA, .reason = R::FILE_CREATE_FLAG, .name = u"a.txt"};
const UsnRec extend_a{.file_ref = 100,
                      .parent_ref = DATA,
                      .reason = R::FILE_CREATE_FLAG | R::DATA_EXTEND_FLAG,
                      .name = u"a.txt"};
const UsnRec close_a{.file_ref = 100,
                     .parent_ref = DATA,
                     .reason = R::FILE_CREATE_FLAG | R::DATA_EXTEND_FLAG | R::CLOSE_FLAG,
                     .name = u"a.txt"};
// Uses the same file reference as the records above, so it ends the life of that very file. Put
// between two create records in one buffer, it still leads to one created and one deleted event.
const UsnRec delete_a{
    .file_ref = 100, .parent_ref = DATA, .reason = R::FILE_DELETE_FLAG | R::CLOSE_FLAG, .name = u"a.txt"};
// The two halves of a rename are separate records joined by their file reference, so both helpers
// use 100. This half gives no event by itself; it supplies the source path.
UsnRec old_name(std::uint64_t parent, std::u16string name) {
    return {
        .file_ref = 100, .parent_ref = parent, .reason = R::RENAME_OLD_NAME_FLAG, .name = std::move(name)};
}
// This half completes the rename. Arriving 14 s after the old name it still pairs; at 15.5 s it
// gives nothing, as it does with no old name at all.
UsnRec new_name(std::uint64_t parent, std::u16string name) {
    return {
        .file_ref = 100, .parent_ref = parent, .reason = R::RENAME_NEW_NAME_FLAG, .name = std::move(name)};
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, JournalSequences,
    ::testing::Values(
        SequenceCase{"created_once_per_buffer",
                     {{0, {create_a, extend_a, close_a}}},
                     {{"created", "C:\\Data\\a.txt"}}},
        SequenceCase{"created_within_50ms_once",
                     {{0, {create_a}}, {0.03, {close_a}}},
                     {{"created", "C:\\Data\\a.txt"}}},
        SequenceCase{"created_twice_after_50ms",
                     {{0, {create_a}}, {0.2, {close_a}}},
                     {{"created", "C:\\Data\\a.txt"}, {"created", "C:\\Data\\a.txt"}}},
        SequenceCase{"created_then_deleted_in_one_buffer",
                     {{0, {create_a, delete_a}}},
                     {{"created", "C:\\Data\\a.txt"}, {"deleted", "C:\\Data\\a.txt"}}},
        SequenceCase{"deleted_once_per_buffer_after_its_creation",
                     {{0, {create_a, delete_a, close_a, delete_a}}},
                     {{"created", "C:\\Data\\a.txt"}, {"deleted", "C:\\Data\\a.txt"}}},
        SequenceCase{"created_then_deleted_later",
                     {{0, {create_a}}, {1, {delete_a}}},
                     {{"created", "C:\\Data\\a.txt"}, {"deleted", "C:\\Data\\a.txt"}}},
        SequenceCase{"renamed_in_its_folder",
                     {{0, {old_name(DATA, u"a.txt"), new_name(DATA, u"b.txt")}}},
                     {{"renamed", "C:\\Data\\a.txt", "C:\\Data\\b.txt"}}},
        SequenceCase{"rename_halves_in_two_buffers",
                     {{0, {old_name(DATA, u"a.txt")}}, {14, {new_name(DATA, u"b.txt")}}},
                     {{"renamed", "C:\\Data\\a.txt", "C:\\Data\\b.txt"}}},
        SequenceCase{"moved_to_another_folder",
                     {{0, {old_name(DATA, u"a.txt"), new_name(OTHER, u"a.txt")}}},
                     {{"moved", "C:\\Data\\a.txt", "C:\\Other\\a.txt"}}},
        SequenceCase{"two_renames_in_one_buffer",
                     {{0,
                       {old_name(DATA, u"a.txt"), new_name(OTHER, u"a.txt"), old_name(OTHER, u"a.txt"),
                        new_name(OTHER, u"b.txt")}}},
                     {{"moved", "C:\\Data\\a.txt", "C:\\Other\\a.txt"},
                      {"renamed", "C:\\Other\\a.txt", "C:\\Other\\b.txt"}}},
        SequenceCase{"created_then_renamed_in_one_buffer",
                     {{0, {create_a, old_name(DATA, u"a.txt"), new_name(DATA, u"b.txt")}}},
                     {{"created", "C:\\Data\\a.txt"}, {"renamed", "C:\\Data\\a.txt", "C:\\Data\\b.txt"}}},
        SequenceCase{"new_name_after_15s_gives_nothing",
                     {{0, {old_name(DATA, u"a.txt")}}, {15.5, {new_name(DATA, u"b.txt")}}},
                     {}},
        SequenceCase{"new_name_without_old_name_gives_nothing", {{0, {new_name(DATA, u"b.txt")}}}, {}},
        SequenceCase{"deleted_into_the_recycle_bin",
                     {{0,
                       {old_name(DATA, u"a.txt"),
                        new_name(BIN, u"$RX1Y2Z3.txt"),
                        {.file_ref = 101,
                         .parent_ref = BIN,
                         .reason = R::FILE_CREATE_FLAG | R::CLOSE_FLAG,
                         .name = u"$IX1Y2Z3.txt"}}}},
                     {{"deleted", "C:\\Data\\a.txt", "C:\\$Recycle.Bin\\S-1-5-21-1000\\$RX1Y2Z3.txt"}}},
        SequenceCase{"restored_from_the_recycle_bin",
                     {{0, {old_name(BIN, u"$RX1Y2Z3.txt"), new_name(DATA, u"a.txt")}}},
                     {{"moved", "C:\\$Recycle.Bin\\S-1-5-21-1000\\$RX1Y2Z3.txt", "C:\\Data\\a.txt"}}},
        SequenceCase{"a_rename_within_the_recycle_bin_is_its_bookkeeping",
                     {{0, {old_name(BIN, u"$IX1Y2Z3.tmpinfo"), new_name(BIN, u"$IX1Y2Z3.txt")}}},
                     {}},
        SequenceCase{"deleted_permanently", {{0, {delete_a}}}, {{"deleted", "C:\\Data\\a.txt"}}},
        SequenceCase{"deleted_twice_within_50ms_once",
                     {{0, {delete_a}}, {0.01, {delete_a}}},
                     {{"deleted", "C:\\Data\\a.txt"}}},
        SequenceCase{
            "a_file_in_the_root",
            {{0, {{.file_ref = 7, .parent_ref = ROOT, .reason = R::FILE_CREATE_FLAG, .name = u"notes.txt"}}}},
            {{"created", "C:\\notes.txt"}}},
        SequenceCase{"other_reasons_are_ignored",
                     {{0,
                       {{.file_ref = 100,
                         .parent_ref = DATA,
                         .reason = R::DATA_EXTEND_FLAG | R::CLOSE_FLAG,
                         .name = u"a.txt"}}}},
                     {}},
        SequenceCase{
            "an_unresolvable_folder_falls_back_to_the_file",
            {{0, {{.file_ref = DATA, .parent_ref = 999, .reason = R::FILE_CREATE_FLAG, .name = u"Data"}}}},
            {{"created", "C:\\Data"}}},
        // The folder a file was made in and moved out of is gone by the time the records are read.
        SequenceCase{
            "made_and_moved_out_of_a_gone_folder_is_created_where_it_is",
            {{0,
              {{.file_ref = 100, .parent_ref = GONE, .reason = R::FILE_CREATE_FLAG, .name = u"PAYROLL.xlsx"},
               old_name(GONE, u"PAYROLL.xlsx"),
               new_name(OTHER, u"report.txt")}}},
            {{"created", "C:\\Other\\report.txt"}}},
        SequenceCase{"moved_out_of_a_folder_gone_since_is_a_move_from_where_it_was",
                     {{0,
                       {{.file_ref = 100,
                         .parent_ref = DATA,
                         .reason = R::FILE_CREATE_FLAG,
                         .name = u"PAYROLL.xlsx"}}},
                      {1, {old_name(GONE, u"PAYROLL.xlsx"), new_name(OTHER, u"report.txt")}}},
                     {{"created", "C:\\Data\\PAYROLL.xlsx"},
                      {"moved", "C:\\Data\\PAYROLL.xlsx", "C:\\Other\\report.txt"}}},
        SequenceCase{"a_rename_from_a_path_to_itself_is_no_row",
                     {{0, {old_name(DATA, u"a.txt"), new_name(DATA, u"a.txt")}}},
                     {}},
        SequenceCase{
            "nothing_resolves_nothing_comes",
            {{0, {{.file_ref = 998, .parent_ref = 999, .reason = R::FILE_CREATE_FLAG, .name = u"x"}}}},
            {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Holds a folder and a name that together make one path the classifier must ignore.
struct SystemCase {
    const char* label;
    std::uint64_t parent;
    std::u16string name;
};
class SystemPaths : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemPaths, GiveNoEvents) {
    ClassifierRig rig;
    windows_folders(rig);
    // The same record with a.txt in C:\Data gives a created event, so an empty result here can
    // only come from the path.
    rig.read({{.file_ref = 100,
               .parent_ref = GetParam().parent,
               .reason = R::FILE_CREATE_FLAG,
               .name = GetParam().name}});
    EXPECT_TRUE(rig.events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SystemPaths,
    ::testing::Values(SystemCase{"windows", WINDOWS, u"x.dll"}, SystemCase{"appdata", APPDATA, u"cache.bin"},
                      SystemCase{"programdata", PROGRAMDATA, u"x.bin"},
                      SystemCase{"system_volume_information", SVI, u"x"},
                      SystemCase{"recycle_bin_bookkeeping", BIN, u"$IABC.txt"},
                      SystemCase{"tmp", DATA, u"x.TMP"}, SystemCase{"log", DATA, u"x.log"},
                      SystemCase{"etl", DATA, u"x.etl"}, SystemCase{"regtrans", DATA, u"x.regtrans-ms"},
                      SystemCase{"blf", DATA, u"x.blf"}, SystemCase{"dat", DATA, u"NTUSER.DAT"},
                      SystemCase{"db_journal", DATA, u"x.db-journal"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IsSystemPath, WindowsMatchesFragmentsAnywhereAndEndings) {
    const auto win = PathConventions::for_windows();
    // A fragment need not end at a separator, so C:\Windows.old counts as well. The drive letter
    // is part of it, which leaves D:\Windows out. AppData is matched in the middle of a path,
    // while "log" counts only as an ending and not at the start of a name.
    EXPECT_TRUE(is_system_path("C:\\Windows.old\\x.txt", win));
    EXPECT_FALSE(is_system_path("D:\\Windows\\x.txt", win));
    EXPECT_FALSE(is_system_path("C:\\Data\\log.txt", win));
    EXPECT_TRUE(is_system_path("C:\\Users\\u\\AppData\\Local\\x.txt", win));
}

// Linux system trees count by whole components from the root; a user's own folder of the same
// name is no system tree.
TEST(IsSystemPath, LinuxMatchesTreesByComponents) {
    // The home folder is passed in because the .cache rule belongs to that one home:
    // /home/other/.cache and a .cache inside a project are ordinary.
    const auto lin = PathConventions::for_mount("/", "/home/u");
    // Each rule has a near miss beside it. /tmp matches itself and what is below it, but neither
    // /tmpfiles nor /TMP, since case counts here. A settings temporary ends in ".tmp-" and 16 hex
    // digits; the last row has a g as its sixteenth character and so remains a user's file.
    const std::pair<const char*, bool> cases[] = {
        {"/proc/1/fd", true},
        {"/sys/class/x", true},
        {"/dev/shm/x", true},
        {"/run/user/1000/x", true},
        {"/tmp/ccX1.s", true},
        {"/tmp", true},
        {"/var/tmp/x", true},
        {"/var/cache/apt/x", true},
        {"/var/lib/dpkg/x", true},
        {"/var/log/syslog.1", true},
        {"/home/u/.cache/thumbnails/x.png", true},
        {"/home/u/.local/share/Trash/info/a.trashinfo", true},
        {"/home/u/.local/share/Trash", true},
        {"/mnt/data/.Trash-1000/files/a.txt", true},
        {"/home/u/.config/tessaly/.vips_hashes.json.tmp-0123456789abcdef", true},
        {"/home/u/notes.txt", false},
        {"/srv/x/var/report.txt", false},
        {"/home/u/projects/tmp/a.txt", false},
        {"/home/u/run/a.txt", false},
        {"/home/u/usr/a.txt", false},
        {"/var/www/index.html", false},
        {"/tmpfiles/a.txt", false},
        {"/TMP/a.txt", false},
        {"/home/other/.cache/x", false},
        {"/home/u/projects/.cache/x", false},
        {"/home/u/.notes.tmp-draft", false},
        {"/home/u/.x.tmp-0123456789abcdeg", false},
    };
    for (const auto& [path, system] : cases)
        EXPECT_EQ(is_system_path(path, lin), system) << path;
    // Without a home, no .cache is a system tree.
    EXPECT_FALSE(is_system_path("/home/u/.cache/x", PathConventions::for_mount("/")));
}

TEST(DetermineActionType, ComparesTheFolderParts) {
    const auto win = PathConventions::for_windows();
    // Only the folder part decides. The same folder with another name is a rename, and another
    // folder is a move even when the name changes too, as in the third check. For a file in the
    // root, the folder part is the root itself.
    EXPECT_EQ(determine_action_type("C:\\Data\\a.txt", "C:\\Data\\b.txt", win), "renamed");
    EXPECT_EQ(determine_action_type("C:\\Data\\a.txt", "C:\\Other\\a.txt", win), "moved");
    EXPECT_EQ(determine_action_type("C:\\Data\\a.txt", "C:\\data\\b.txt", win), "moved"); // exact texts
    EXPECT_EQ(determine_action_type("C:\\a.txt", "C:\\b.txt", win), "renamed");
}

TEST(Classifier, BuildsTheWholeEventRecord) {
    ClassifierRig rig;
    windows_folders(rig);
    // The fraction .25 is exact in binary, so any difference found below comes from the conversion
    // to file time and back.
    const double when = 1'765'790'405.25; // a moment with a fraction
    rig.read({{.file_ref = 0xABC,
               .parent_ref = DATA,
               .reason = R::FILE_CREATE_FLAG,
               .name = u"a.txt",
               .timestamp = test::filetime(when)}});
    ASSERT_EQ(rig.events.size(), 1u);
    const auto& e = rig.events[0];
    // The time must be the record's own, not the moment at which it was read. File time counts in
    // steps of 100 ns, well inside the tolerance of one microsecond.
    EXPECT_NEAR(e.exact_time, when, 1e-6);
    EXPECT_EQ(e.timestamp, format_local_time(when));
    // The file id is the reference number from the record, unchanged.
    EXPECT_EQ(e.file_id, 0xABCu);
    EXPECT_FALSE(e.dest_path.has_value());
    EXPECT_EQ(e.num, 0);
}

TEST(FormatLocalTime, DayMonthTwoDigitYearAndTime) {
    test::ScopedEnv tz("TZ", "UTC");
    // The C library may keep the zone it has already loaded, so the new TZ value takes effect only
    // after this call.
    tzset();
    EXPECT_EQ(format_local_time(0.0), "01-01-70 00:00:00");
    // The fraction .9 is cut off and not rounded: the result ends in 05, not 06.
    EXPECT_EQ(format_local_time(1'765'790'405.9), "15-12-25 09:20:05");
}

TEST(Classifier, ADeletionWhoseFolderIsGoneUsesThePathHistory) {
    ClassifierRig rig;
    windows_folders(rig);
    rig.resolver.paths[12] = "C:\\Data\\Sub";
    // The creation is reported while folder 12 still resolves, and this is when the path of file
    // 200 is remembered.
    rig.read({{.file_ref = 200, .parent_ref = 12, .reason = R::FILE_CREATE_FLAG, .name = u"x.txt"}});
    rig.resolver.paths.erase(12); // the folder was deleted with the file in it
    rig.clock.advance(1);
    // Neither folder 12 nor file 200 can be resolved now, so the remembered path is the only
    // source left for C:\Data\Sub\x.txt.
    rig.read({{.file_ref = 200, .parent_ref = 12, .reason = R::FILE_DELETE_FLAG, .name = u"x.txt"}});
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[1].action_type, "deleted");
    EXPECT_EQ(rig.events[1].src_path, "C:\\Data\\Sub\\x.txt");
    // The deletion dropped the remembered path, so a second one has nothing to go on.
    rig.clock.advance(1);
    rig.read({{.file_ref = 200, .parent_ref = 12, .reason = R::FILE_DELETE_FLAG, .name = u"x.txt"}});
    EXPECT_EQ(rig.events.size(), 2u);
}

TEST(Classifier, TheReadBufferGivesTheNextUsnOrNothing) {
    ClassifierRig rig;
    // A buffer starts with the next USN, and this one has no record after it. An empty result
    // tells the caller that nothing was read, even though the buffer does carry a number.
    test::UsnBuffer only_usn(777);
    EXPECT_FALSE(rig.classifier.process_read_buffer(only_usn.bytes()).has_value());
    test::UsnBuffer with_record(778);
    with_record.add({.name = u"x"});
    // With one record present the leading number comes back, which is the position to continue
    // reading from.
    EXPECT_EQ(rig.classifier.process_read_buffer(with_record.bytes()), 778u);
}

TEST(Classifier, LinuxPathsAndTheTrash) {
    // No home folder is given, yet the trash must still be recognised below.
    ClassifierRig rig(PathConventions::for_mount("/"));
    rig.resolver.paths = {{1, "/"},
                          {2, "/home/user1/Documents"},
                          {3, "/home/user1/.local/share/Trash/files"},
                          {4, "/home/user1/.local/share/Trash/info"},
                          {5, "/proc/42"}};
    // Two of these three records give events. top.txt lies in the root and must come out as
    // /top.txt with a single slash, while x lies under /proc and is dropped.
    rig.read(
        {{.file_ref = 100, .parent_ref = 2, .reason = R::FILE_CREATE_FLAG | R::CLOSE_FLAG, .name = u"a.txt"},
         {.file_ref = 7, .parent_ref = 1, .reason = R::FILE_CREATE_FLAG | R::CLOSE_FLAG, .name = u"top.txt"},
         {.file_ref = 8, .parent_ref = 5, .reason = R::FILE_CREATE_FLAG | R::CLOSE_FLAG, .name = u"x"}});
    rig.clock.advance(1);
    // Moving a file to the trash takes a rename and a new .trashinfo record. The rename becomes a
    // deletion whose destination is the place in the trash, and the .trashinfo file is dropped, so
    // one action by the user gives one event.
    rig.read({{.file_ref = 100, .parent_ref = 2, .reason = R::RENAME_OLD_NAME_FLAG, .name = u"a.txt"},
              {.file_ref = 100, .parent_ref = 3, .reason = R::RENAME_NEW_NAME_FLAG, .name = u"a.txt"},
              {.file_ref = 9,
               .parent_ref = 4,
               .reason = R::FILE_CREATE_FLAG | R::CLOSE_FLAG,
               .name = u"a.txt.trashinfo"}});
    ASSERT_EQ(rig.events.size(), 3u);
    EXPECT_EQ(rig.events[0].src_path, "/home/user1/Documents/a.txt");
    EXPECT_EQ(rig.events[1].src_path, "/top.txt");
    EXPECT_EQ(rig.events[2].action_type, "deleted");
    EXPECT_EQ(rig.events[2].src_path, "/home/user1/Documents/a.txt");
    EXPECT_EQ(rig.events[2].dest_path, "/home/user1/.local/share/Trash/files/a.txt");
}

// The program's own databases and settings temporaries change with every row and every save;
// none of them is a row, while the user's files beside them are.
TEST(Classifier, TheProgramsOwnStateAndTemporariesGiveNoRows) {
    // The third argument is the program's state folder, written with a slash at the end.
    ClassifierRig rig(PathConventions::for_mount("/", "/home/user1", "/home/user1/.local/state/tessaly/"));
    // Folder 4 begins with the same text as the state folder but is a different one. Its file must
    // be reported, which a bare comparison of beginnings without the slash would get wrong.
    rig.resolver.paths = {{1, "/home/user1/.local/state"},
                          {2, "/home/user1/.local/state/tessaly"},
                          {3, "/home/user1/settings"},
                          {4, "/home/user1/.local/state/tessaly-notes"}};
    const auto created = [](std::uint64_t file, std::uint64_t parent, std::u16string name) {
        return UsnRec{.file_ref = file,
                      .parent_ref = parent,
                      .reason = R::FILE_CREATE_FLAG | R::CLOSE_FLAG,
                      .name = std::move(name)};
    };
    // The first record is the state folder itself, whose path has no slash at the end and must be
    // dropped all the same. File 15 is a settings save: it is made under a temporary name and then
    // renamed to its real one, and neither step may give a row. Only files 16 and 17 remain.
    rig.read({created(10, 1, u"tessaly"),
              created(11, 2, u"history.sqlite"),
              created(12, 2, u"history.sqlite-wal"),
              created(13, 2, u"history.sqlite-shm"),
              created(14, 2, u"operations.sqlite-journal"),
              created(15, 3, u".automation_config.json.tmp-0123456789abcdef"),
              {.file_ref = 15,
               .parent_ref = 3,
               .reason = R::RENAME_OLD_NAME_FLAG,
               .name = u".automation_config.json.tmp-0123456789abcdef"},
              {.file_ref = 15,
               .parent_ref = 3,
               .reason = R::RENAME_NEW_NAME_FLAG,
               .name = u"automation_config.json"},
              created(16, 4, u"mine.txt"),
              created(17, 3, u"notes.txt")});
    // Joining action and path into one text lets a single comparison check both, along with the
    // order and number of rows.
    std::vector<std::string> rows;
    for (const auto& e : rig.events)
        rows.push_back(e.action_type + " " + e.src_path);
    EXPECT_EQ(rows, (std::vector<std::string>{"created /home/user1/.local/state/tessaly-notes/mine.txt",
                                              "created /home/user1/settings/notes.txt"}));
}

} // namespace
} // namespace tessaly::journal
