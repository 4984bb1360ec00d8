// The journal's Windows form under Wine, which has no change journal: discovery and its console
// lines, the probe that must run System32's fsutil and never one planted in the working folder,
// the query's refusal and the resolver's error path. The USN read loop (which skips, saying so),
// a stop while a read waits, and opening files by ID cannot be shown here.
#include "platform/volume_journal.hpp"

#include <algorithm>
#include <stop_token>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/journal/monitor.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/windows/windows_test_support.hpp"

namespace tessaly::journal {
namespace {

namespace fs = std::filesystem;

// Gives the complete lines of `text` without their newlines. Whatever follows the last newline is
// dropped: "a\nb" gives just "a", and text with no newline gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition itself does the search and sets `nl` before the body reads it; the step then
    // moves past that newline. Two newlines in a row keep an empty line: "a\n\nb\n" gives "a", "",
    // "b".
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// Matches a whole line exactly, so a drive's message with anything before or after it does not
// count.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WindowsJournal, DiscoveryWritesALineForEveryDriveAndRunsNoPlantedProbe) {
    test::TempDir dir;
    // A mark left by an earlier run would look like a planted program that ran now. Removing a
    // file that is not there is no error.
    fs::remove(test::beside_tests(L"planted-program-ran.txt"));
    // The same program is planted twice, in the coming working folder and beside the test program.
    // Each copy writes its mark into its own folder, so the mark that turns up tells which copy
    // was started.
    fs::copy_file(test::beside_tests(L"planted_program.exe"), dir / "fsutil.exe");
    fs::copy_file(test::beside_tests(L"planted_program.exe"), test::beside_tests(L"fsutil.exe"),
                  fs::copy_options::overwrite_existing);
    // Asked for separately, before the console is captured, to know which drives the monitor must
    // report. The checks below need at least one drive.
    const auto partitions = platform::system_journals().list_partitions();
    ASSERT_TRUE(partitions.partitions) << partitions.error;
    ASSERT_FALSE(partitions.partitions->empty());

    common::ConsoleCapture console;
    {
        test::ScopedCwd cwd(dir.path());
        // Runs on this thread with a token that has no stop source, so nothing can ask it to stop.
        // The test relies on the call returning by itself when no drive has a journal.
        start_monitoring2(true, std::stop_token{});
    }
    // Taken away at once, because the test program's folder outlives this test and later ones
    // would find the planted copy there.
    fs::remove(test::beside_tests(L"fsutil.exe"));
    EXPECT_FALSE(fs::exists(dir / "planted-program-ran.txt")) << "the fsutil.exe in the working folder ran";
    EXPECT_FALSE(fs::exists(test::beside_tests(L"planted-program-ran.txt")))
        << "the fsutil.exe beside the program ran";

    const auto lines = lines_of(console.out());
    for (const auto& p : *partitions.partitions) {
        // The console names a drive without its trailing backslash, so "C:\" is cut to "C:". The
        // size check keeps at least one character.
        std::string drive = p.device;
        while (drive.size() > 1 && drive.back() == '\\')
            drive.pop_back();
        // A capable drive was looked at and found to have no journal; any other was passed over as
        // not NTFS. Either way there must be a line for it.
        if (p.journal_capable)
            EXPECT_TRUE(has_line(lines, "USN Journal НЕ знайдено на " + drive + ".")) << console.out();
        else
            EXPECT_TRUE(has_line(lines, "Диск " + drive + " не NTFS, пропуск.")) << console.out();
    }
    // The closing message comes when not one drive had a journal, so this test expects a system
    // without change journals.
    EXPECT_EQ(lines.back(), "На жодному NTFS диску не знайдено USN Journal. Моніторинг неможливий.");
}

TEST(WindowsJournal, ACdDriveIsListedAsUnusable) {
    // A removable NTFS drive may carry a journal; a CD, a RAM disk or a network drive is never read.
    const char* drive = std::getenv("TESSALY_CD_DRIVE");
    // An unset and an empty variable both skip the test. The value is a drive without a backslash,
    // such as "D:", since the search below adds one to match a device like "D:\".
    if (!drive || !*drive) GTEST_SKIP() << "no CD drive was mapped for this run (TESSALY_CD_DRIVE)";
    const auto partitions = platform::system_journals().list_partitions();
    ASSERT_TRUE(partitions.partitions);
    const auto it =
        std::find_if(partitions.partitions->begin(), partitions.partitions->end(),
                     [&](const platform::Partition& p) { return p.device == std::string(drive) + "\\"; });
    ASSERT_NE(it, partitions.partitions->end()) << drive << " is not listed";
    EXPECT_FALSE(it->journal_capable);
}

TEST(WindowsJournal, AVolumeWithoutAJournalRefusesTheQueryAndTheReaderEnds) {
    // The name set here is the prefix the expected console lines carry, so it has to be set before
    // the monitor runs on this same thread.
    set_current_thread_name("Drive-C");
    SharedBuffer buffer(10);
    common::ConsoleCapture console;
    monitor_volume_thread("C:", buffer, true, std::stop_token{}, platform::system_journals(), system_clock());
    const auto lines = lines_of(console.out());
    // The first and the last line are checked separately below, so there must be at least two.
    ASSERT_GE(lines.size(), 2u) << console.out();
    // Two outcomes are accepted: the volume opens and the query is refused, or the volume does not
    // open at all. Searching backwards from position 0 tests the start of the line only, because
    // the error text after the colon varies.
    const bool refused = lines.front().rfind("[Drive-C] Помилка FSCTL_QUERY_USN_JOURNAL: ", 0) == 0;
    const bool not_opened = lines.front() == "[Drive-C] Не вдалося відкрити том \\\\.\\C:.";
    EXPECT_TRUE(refused || not_opened) << console.out();
    // The reader must say that it ended on both paths, and must have put no event into the buffer.
    EXPECT_EQ(lines.back(), "[Drive-C] Моніторинг завершено. Хендли закрито.");
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(WindowsJournal, ReadsTheRecordOfAFileMadeOnAVolumeWithAJournal) {
    auto opening = platform::system_journals().open("C:");
    if (!opening.journal) GTEST_SKIP() << "this system opens no volume: " << opening.messages.front();
    // The answer is a list of messages, and an empty one means that the query succeeded.
    const auto refused = opening.journal->query();
    if (!refused.empty())
        GTEST_SKIP() << "this system keeps no change journal on C: (Wine has none; " << refused.front()
                     << "): reading its records cannot be shown here";
    test::TempDir dir;
    // Made after the query and before the read, so that there is a fresh record by the time the
    // journal is read.
    dir.write("journal-probe.txt", "x");
    std::vector<std::byte> bytes(1 << 16);
    const auto read = opening.journal->read(bytes, std::stop_token{});
    ASSERT_EQ(read.status, platform::JournalRead::Status::Data);
    EXPECT_GT(read.bytes, 8u) << "the next USN and at least one record";
}

TEST(WindowsJournal, AReadAfterAStopEndsAtOnceAndAnUnknownIdIsAnError) {
    auto opening = platform::system_journals().open("C:");
    if (!opening.journal) GTEST_SKIP() << "this system opens no volume: " << opening.messages.front();
    std::stop_source stop;
    // The stop is requested before the read begins, so the read must answer Stopped instead of
    // waiting for records.
    stop.request_stop();
    std::vector<std::byte> bytes(4096);
    EXPECT_EQ(opening.journal->read(bytes, stop.get_token()).status, platform::JournalRead::Status::Stopped);

    // An ID that is expected to belong to no file. The failure must show in all three parts of the
    // answer: no path, a failure kind and a nonzero error code.
    const auto answer = opening.journal->file_ids().lookup(0x123456789);
    EXPECT_FALSE(answer.path);
    EXPECT_NE(answer.failure, platform::FileIdAnswer::Failure::None);
    EXPECT_NE(answer.error_code, 0);

    // The capture starts after the direct lookup, so the line checked below can come only from the
    // resolver.
    common::ConsoleCapture console;
    PathResolver resolver(opening.journal->file_ids(), true, "Drive-C");
    EXPECT_FALSE(resolver.resolve(0x123456789));
    EXPECT_EQ(console.out().rfind("[Drive-C][PathResolver] Помилка ", 0), 0u) << console.out();
}

} // namespace
} // namespace tessaly::journal
