/*
 * Checks the backup call by its three visible results: the events it returns, the lines it prints,
 * and the files and digests it leaves on disk. A test typically runs the call once to fill the
 * digest store, changes the file, the store or the time, and runs it again to see whether a new
 * copy appears. Trouble with a single file is expected as an event or a console line while the
 * call goes on, whereas an unusable backup folder or store is expected as a BackupError. The last
 * tests check the naming of copies and the time stamp without touching the disk.
 */
#include "back_function/vips/backup.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/vips/sha256.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/vips/backup_fixture.hpp"

namespace tessaly::vips {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using backup_test::at;
using backup_test::Backup;
using backup_test::names_in;
using test::u8;

TEST_F(Backup, FirstSightingCopiesTheFileKeepsItsTimesAndStoresItsDigest) {
    // Two days in the past, so the time of copying cannot be mistaken for a preserved modification
    // time.
    const auto old_time = fs::last_write_time(report) - std::chrono::hours(48);
    fs::last_write_time(report, old_time);
    common::ConsoleCapture console;

    const auto events = run({u8(report)});

    const fs::path copy = backups / "report_20250131_235959.txt";
    EXPECT_THAT(events,
                ElementsAre("Знайдено зміни у '" + u8(report) + "'. Створено копію: '" + u8(copy) + "'"));
    EXPECT_EQ(test::read_file(copy), "quarterly figures");
    EXPECT_EQ(fs::last_write_time(copy), old_time);
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(report).permissions());
    EXPECT_THAT(names_in(backups), ElementsAre("report_20250131_235959.txt")); // no temporary left behind

    // The store maps the path, as UTF-8 text, to its digest: 64 lower-case hexadecimal digits,
    // which is a SHA-256 value. The exact text is compared further down, so the indent of four
    // spaces and the lack of a final newline are part of the expected format.
    const auto digests = stored();
    ASSERT_TRUE(digests.contains(u8(report)));
    const std::string digest = digests[u8(report)];
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The name as a JSON string: on Windows its back-slashes are escaped.
    EXPECT_EQ(test::read_file(store),
              "{\n    " + config::Json(u8(report)).dump() + ": \"" + digest + "\"\n}");

    // The folder is announced before the copy, and the copy's line is the returned event itself.
    // The announcement is printed but is not among the events.
    EXPECT_EQ(console.out(), "Створено папку для резервних копій: " + u8(backups) + "\n" + events[0] + "\n");
}

TEST_F(Backup, AnUnchangedFileMakesNoCopyAndPrintsOnlyTheNoChangeLine) {
    run({u8(report)});
    const std::string store_text = test::read_file(store);
    common::ConsoleCapture console;

    // The time differs from the first run, so a needless copy would get a name of its own and show
    // up in the folder listing below.
    EXPECT_THAT(run({u8(report)}, at(2025, 2, 1, 8, 0, 0)), IsEmpty());

    EXPECT_EQ(console.out(), "Змін у файлі 'report.txt' не виявлено.\n");
    EXPECT_THAT(names_in(backups), ElementsAre("report_20250131_235959.txt"));
    EXPECT_EQ(test::read_file(store), store_text);
}

TEST_F(Backup, OneChangedByteMakesOneCopyNamedByTheTimeOfTheCheck) {
    run({u8(report)});
    const std::string first_digest = stored()[u8(report)];
    // The same length as before with one byte changed, so the file's size gives no hint of the
    // change; the content has to be compared.
    dir.write("docs/report.txt", "quarterly figureS");

    const auto events = run({u8(report)}, at(2025, 2, 1, 8, 5, 9));

    const fs::path copy = backups / "report_20250201_080509.txt";
    EXPECT_THAT(events,
                ElementsAre("Знайдено зміни у '" + u8(report) + "'. Створено копію: '" + u8(copy) + "'"));
    EXPECT_EQ(test::read_file(copy), "quarterly figureS");
    EXPECT_EQ(test::read_file(backups / "report_20250131_235959.txt"), "quarterly figures");
    EXPECT_NE(stored()[u8(report)], first_digest);
}

TEST_F(Backup, ATakenBackupNameGetsACounterInsteadOfReplacingTheEarlierCopy) {
    run({u8(report)});
    dir.write("docs/report.txt", "second");
    run({u8(report)}); // the same second
    dir.write("docs/report.txt", "third");
    // The third copy within one second. The first holds the plain name and the second took _1, so
    // this one has to go on to _2.
    const auto events = run({u8(report)});

    EXPECT_THAT(names_in(backups), ElementsAre("report_20250131_235959.txt", "report_20250131_235959_1.txt",
                                               "report_20250131_235959_2.txt"));
    EXPECT_EQ(test::read_file(backups / "report_20250131_235959.txt"), "quarterly figures");
    EXPECT_EQ(test::read_file(backups / "report_20250131_235959_2.txt"), "third");
    EXPECT_THAT(events, ElementsAre(::testing::HasSubstr("report_20250131_235959_2.txt")));
}

TEST_F(Backup, AMissingFileWarnsAtEveryCallAndNeverGetsAnEntry) {
    const std::string missing = u8(dir / "docs/gone.txt");
    for (int call = 0; call < 2; ++call) {
        EXPECT_THAT(run({missing}), ElementsAre("ПОПЕРЕДЖЕННЯ: Файл не знайдено, пропущено: " + missing));
        // The store is written even when there is nothing to record, as an empty object.
        EXPECT_EQ(test::read_file(store), "{}");
    }
}

TEST_F(Backup, AMissingFileKeepsItsEarlierEntryAndOtherFilesGoOnInOrder) {
    run({u8(report)});
    const auto digests = stored();
    fs::remove(report);
    const auto other = dir.write("docs/plan.md", "plan");

    const auto events = run({u8(report), u8(other)});

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "ПОПЕРЕДЖЕННЯ: Файл не знайдено, пропущено: " + u8(report));
    EXPECT_THAT(events[1], ::testing::StartsWith("Знайдено зміни у '" + u8(other) + "'"));
    // The digest outlives the file's absence, so the path is not forgotten merely because one call
    // could not find it.
    EXPECT_EQ(stored()[u8(report)], digests[u8(report)]);
    EXPECT_TRUE(stored().contains(u8(other)));
}

TEST_F(Backup, AFileThatCannotBeReadGivesAnErrorEventAndNoDigest) {
    // A folder exists but cannot be read as a file, which gives a read error without relying on
    // permissions. The expected reason is taken from the system's own message for is_a_directory,
    // so the test does not fix its wording.
    const fs::path folder = dir / "docs/a folder";
    fs::create_directories(folder);

    const auto events = run({u8(folder)});

    EXPECT_THAT(events, ElementsAre("ПОМИЛКА: Не вдалося обробити файл '" + u8(folder) + "'. Причина: " +
                                    std::make_error_code(std::errc::is_a_directory).message()));
    EXPECT_FALSE(stored().contains(u8(folder)));
}

TEST_F(Backup, AFileChangedWhileItIsCopiedGetsNoCopyAndIsTriedAgain) {
    // Much of the file is a hole, so hashing it takes a moment during which the end is changed.
    const auto big = dir / "docs/big.bin";
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file. The write covers the last four bytes, from offset 536870908 of 536870912.
    const auto write_end = [&](const char* end) {
        std::fstream out(big, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp((512 << 20) - 4);
        out << end;
    };
    dir.write("docs/big.bin", "head");
    fs::resize_file(big, std::uintmax_t{512} << 20);
    write_end("old!");
    // The folder has to exist before the thread starts: the directory iterator there has no error
    // code, and an exception leaving the thread would end the whole program.
    fs::create_directories(backups);
    std::atomic<bool> changed{false};
    // Polls the backup folder and overwrites the end of the source once, when the hidden part file
    // shows up. `changed` is tested again inside the inner loop so that a second matching entry
    // does not cause another write.
    std::jthread writer([&](std::stop_token stop) {
        // As soon as the hidden copy appears, its source moves under it.
        while (!stop.stop_requested() && !changed) {
            for (const auto& entry : fs::directory_iterator(backups))
                if (u8(entry.path().filename()).starts_with(".tessaly-part-") && !changed) {
                    write_end("new!");
                    changed = true;
                }
        }
    });
    common::ConsoleCapture console;
    // The clash is not returned as an event; it is visible in the console text checked below.
    EXPECT_THAT(run({u8(big)}), IsEmpty());
    // Ends the polling even if no part file was ever seen, so that the join returns. After the
    // join `changed` can no longer move, and the assertion then proves that the change really fell
    // within the copying.
    writer.request_stop();
    writer.join();
    ASSERT_TRUE(changed);
    EXPECT_THAT(names_in(backups), IsEmpty()); // neither a torn copy nor its hidden part
    EXPECT_FALSE(stored().contains(u8(big)));
    EXPECT_NE(console.out().find("changed while it was read"), std::string::npos) << console.out();

    // With no digest stored, the file still counts as changed, and this undisturbed call copies
    // it.
    const auto events = run({u8(big)}, at(2025, 2, 1, 0, 0, 0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(names_in(backups), ElementsAre("big_20250201_000000.bin"));
    std::ifstream copy(backups / "big_20250201_000000.bin", std::ios::binary);
    // Compares just the final four bytes instead of loading 512 MiB into memory.
    copy.seekg((512 << 20) - 4);
    std::string end(4, ' ');
    copy.read(end.data(), 4);
    EXPECT_EQ(end, "new!");
}

TEST_F(Backup, LeftoversOfAKilledCopyAreRemovedAtTheNextCall) {
    fs::create_directories(backups);
    // The hidden names of copies under way, today's and the one earlier versions left behind.
    for (const char* name : {".tessaly-part-0123456789abcdef", ".vips-part-15038392913947512345"})
        std::ofstream(backups / name) << "half a copy";
    // Files that merely look alike are the user's.
    for (const char* name : {".vips-part-notes", ".vips-part-"})
        std::ofstream(backups / name) << "mine";
    common::ConsoleCapture console;
    run({u8(report)});
    // A prefix alone does not mark a leftover: `.vips-part-` followed by digits is gone, while the
    // bare prefix and `.vips-part-notes` stay. The hidden names come first because a dot sorts
    // before letters.
    EXPECT_THAT(names_in(backups),
                ElementsAre(".vips-part-", ".vips-part-notes", "report_20250131_235959.txt"));
}

TEST_F(Backup, ANonAsciiPathIsStoredEscapedAndFoundAgain) {
    const auto file = dir.write("docs/звіт 2025.txt", "дані");
    EXPECT_EQ(run({u8(file)}).size(), 1u);

    const std::string text = test::read_file(store);
    // The four escapes are the letters of the name's first word. The store as a whole must be
    // plain ASCII, although the copy in the folder keeps the readable name.
    EXPECT_NE(text.find("\\u0437\\u0432\\u0456\\u0442 2025.txt"), std::string::npos) << text;
    EXPECT_TRUE(
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_THAT(names_in(backups), ElementsAre("звіт 2025_20250131_235959.txt"));

    // No event here means that the escaped key was read back as the same path and its digest
    // matched.
    EXPECT_THAT(run({u8(file)}), IsEmpty());
}

TEST_F(Backup, EachPathIsComparedWithTheDigestsAsReadAtTheStart) {
    // Listed twice in one call, a new file counts as new both times.
    EXPECT_EQ(run({u8(report), u8(report)}).size(), 2u);
    // The previous call has stored the digest by now, so neither listing counts as a change.
    EXPECT_THAT(run({u8(report), u8(report)}), IsEmpty());
}

TEST_F(Backup, TheExistingFolderIsNotAnnouncedAgain) {
    run({u8(report)});
    // Changed content makes the second call take a copy too, this time into a folder that is
    // already there.
    dir.write("docs/report.txt", "changed");
    common::ConsoleCapture console;
    run({u8(report)}, at(2025, 3, 1, 0, 0, 0));
    EXPECT_EQ(console.out().find("Створено папку"), std::string::npos);
}

// Each parameter is the raw text placed in the store before the call.
class DamagedStore : public Backup, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedStore, CountsAsEmptyAndIsReplacedByAValidStore) {
    std::ofstream(store, std::ios::binary) << GetParam();

    // One event means the file was treated as new: nothing usable came out of the damaged text,
    // and the call did not fail on it.
    EXPECT_EQ(run({u8(report)}).size(), 1u);

    const auto digests = stored();
    ASSERT_TRUE(digests.is_object());
    EXPECT_EQ(digests.size(), 1u);
    EXPECT_TRUE(digests.contains(u8(report)));
}

// Covers text that does not parse (nothing at all, plain words, an object cut short), valid JSON
// that is not an object (a list, a number), and an object with extra bytes in front of it.
INSTANTIATE_TEST_SUITE_P(Texts, DamagedStore,
                         ::testing::Values("", "not json at all", "{\"a\": ", "[\"a list\"]", "42",
                                           "\xEF\xBB\xBF{}"));

TEST_F(Backup, ADigestOfAnotherTypeCountsAsChanged) {
    // The checked file has a number where a digest text belongs, next to an entry for a path that
    // the call is not given.
    std::ofstream(store, std::ios::binary)
        << "{" << config::Json(u8(report)).dump() << ": 7, \"kept\": \"x\"}";
    EXPECT_EQ(run({u8(report)}).size(), 1u);
    EXPECT_TRUE(stored()[u8(report)].is_string());
    EXPECT_EQ(stored()["kept"], "x"); // entries of other files are never removed
}

// One way to make the whole call fail. `arrange` prepares the folder first; `backups` and `store`
// are then taken relative to that folder.
struct WholeCallFailure {
    const char* name;
    std::function<void(const test::TempDir&)> arrange;
    const char* backups;
    const char* store;
};

class FailedCall : public ::testing::TestWithParam<WholeCallFailure> {};

TEST_P(FailedCall, EndsWithAnErrorForTheCaller) {
    test::TempDir dir;
    const auto file = dir.write("f.txt", "content");
    GetParam().arrange(dir);
    // The file itself is readable, so the exception can come only from the backup folder or the
    // store. Such trouble concerns the whole call and is thrown instead of being returned as an
    // event.
    EXPECT_THROW(
        create_backup_on_change({u8(file)}, u8(dir / GetParam().backups), u8(dir / GetParam().store)),
        BackupError);
}

// In the first case `plain` is a regular file, so no folder can be made below it. In the second a
// folder occupies the store's own path. In the third the store's parent folder does not exist, and
// the call is expected to fail rather than create it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCall,
    ::testing::Values(
        WholeCallFailure{"backup_folder_under_a_file", [](const test::TempDir& d) { d.write("plain", "x"); },
                         "plain/Backups", "store.json"},
        WholeCallFailure{"store_is_a_folder",
                         [](const test::TempDir& d) { fs::create_directories(d / "store.json"); }, "Backups",
                         "store.json"},
        WholeCallFailure{"store_folder_missing", [](const test::TempDir&) {}, "Backups",
                         "no/such/store.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupWithoutFolder, AnEmptyBackupFolderEndsTheCall) {
    test::TempDir dir;
    EXPECT_THROW(create_backup_on_change({u8(dir.write("f", "x"))}, "", u8(dir / "s.json")), BackupError);
}

TEST_F(Backup, AStopLeavesTheFileForTheNextCall) {
    // The stop is requested before the call begins, so the outcome does not depend on timing.
    std::stop_source source;
    source.request_stop();
    EXPECT_THAT(create_backup_on_change({u8(report)}, u8(backups), u8(store),
                                        BackupOptions{.local_now = {}, .stop = source.get_token()}),
                IsEmpty());
    EXPECT_THAT(names_in(backups), IsEmpty());
    // The file is still new to this call, which shows that the stopped one stored no digest for
    // it.
    EXPECT_EQ(run({u8(report)}).size(), 1u);
}

struct NameCase {
    const char* file;
    const char* backup;
};

class BackupName : public ::testing::TestWithParam<NameCase> {};

TEST_P(BackupName, SplitsBeforeTheLastDotAndAddsTheTimeStamp) {
    EXPECT_EQ(backup_name(GetParam().file, at(2025, 1, 31, 23, 59, 59)), GetParam().backup);
}

// The stamp goes before the last dot, so `archive.tar.gz` keeps `.gz` at the end. A leading dot
// does not start an extension: `.bashrc` gets its stamp at the end, as `README` does, while
// `..hidden.txt` is split before `.txt`.
INSTANTIATE_TEST_SUITE_P(Names, BackupName,
                         ::testing::Values(NameCase{"archive.tar.gz", "archive.tar_20250131_235959.gz"},
                                           NameCase{".bashrc", ".bashrc_20250131_235959"},
                                           NameCase{"README", "README_20250131_235959"},
                                           NameCase{"..hidden.txt", "..hidden_20250131_235959.txt"},
                                           NameCase{"трек.mp3", "трек_20250131_235959.mp3"}));

TEST(Timestamp, PadsEveryFieldToTwoDigits) {
    EXPECT_EQ(format_timestamp(at(2025, 3, 4, 5, 6, 7)), "20250304_050607");
}

} // namespace
} // namespace tessaly::vips
