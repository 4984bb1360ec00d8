#include "back_function/journal/monitor.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/journal/path_resolver.hpp"
#include "platform/fake/journal_fake.hpp"
#include "tests/journal/journal_test_support.hpp"

namespace tessaly::journal {
namespace {
using namespace std::chrono_literals;
using platform::FileIdAnswer;
using platform::JournalProbe;
using platform::JournalRead;
using platform::fake::FakeJournalSystem;
using platform::fake::FakeVolumeJournal;

// Sets only the path and leaves the failure fields at their defaults, which the resolver takes as
// a successful lookup.
FileIdAnswer found(std::string path) {
    FileIdAnswer a;
    a.path = std::move(path);
    return a;
}

// Polls until the console shows `text`, for up to a few seconds.
bool console_shows(const common::ConsoleCapture& console, const std::string& text) {
    // 500 rounds of 10 ms give about five seconds. Running out returns false and fails nothing by
    // itself, so callers wrap this in ASSERT_TRUE.
    for (int i = 0; i < 500; ++i) {
        if (console.out().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Builds a read result with a single record. The event's path comes from the parent: with parent 5
// scripted as C:\Data and the name a.txt it becomes C:\Data\a.txt, so the volume needs an answer
// for that parent. next_usn is the position from which the reader goes on afterwards.
std::vector<std::byte> created(std::uint64_t file, std::uint64_t parent, std::u16string name,
                               std::uint64_t next_usn = 4096) {
    test::UsnBuffer buf(next_usn);
    buf.add({.file_ref = file,
             .parent_ref = parent,
             .reason = reason::FILE_CREATE_FLAG | reason::CLOSE_FLAG,
             .name = std::move(name)});
    return buf.bytes();
}

// PathResolver over a scripted lookup.
class PathResolverTest : public ::testing::Test {
protected:
    // The resolver is not a member, because the tests build it with different drive names and with
    // error output on or off.
    FakeVolumeJournal volume;
    test::FakeClock clock;
    common::ConsoleCapture console;
};

TEST_F(PathResolverTest, DropsThePrefixAndAnswersFromItsCacheForFiveMinutes) {
    volume.answers[5] = found("\\\\?\\C:\\");
    volume.answers[7] = found("\\\\?\\C:\\Users\\user1\\report.docx");
    PathResolver resolver(volume, true, "Drive-C", clock);
    EXPECT_EQ(resolver.resolve(5), "C:\\");
    EXPECT_EQ(resolver.resolve(7), "C:\\Users\\user1\\report.docx");
    // The script changes under a cached entry, so the path returned next tells whether the cache
    // or the volume answered.
    volume.answers[7] = found("C:\\Users\\user1\\renamed.docx");
    clock.advance(299);
    EXPECT_EQ(resolver.resolve(7), "C:\\Users\\user1\\report.docx");
    EXPECT_EQ(volume.lookups(), 2);
    // The entry is now exactly 300 seconds old and no longer counts: 299 is still served from the
    // cache, 300 is not. The lookups are one for id 5 and two for id 7.
    clock.advance(1);
    EXPECT_EQ(resolver.resolve(7), "C:\\Users\\user1\\renamed.docx");
    EXPECT_EQ(volume.lookups(), 3);
}

TEST_F(PathResolverTest, FailuresAreReportedAndNotRemembered) {
    PathResolver resolver(volume, true, "Drive-C", clock);
    // No answer is scripted for this id, so the lookup fails with error 2. Asking twice gives two
    // lookups and two messages, since a failure is not cached.
    EXPECT_FALSE(resolver.resolve(0x2A0000000001F).has_value());
    EXPECT_FALSE(resolver.resolve(0x2A0000000001F).has_value());
    EXPECT_EQ(volume.lookups(), 2);
    FileIdAnswer unnamed;
    // This failure comes at the later step of getting the name, which has its own message without
    // the file id.
    unnamed.failure = FileIdAnswer::Failure::Name;
    unnamed.error_code = 5;
    unnamed.error_text = "Access is denied.";
    volume.answers[9] = unnamed;
    EXPECT_FALSE(resolver.resolve(9).has_value());
    EXPECT_EQ(console.out(),
              "[Drive-C][PathResolver] Помилка OpenFileById для 0x2a0000000001f: Error 2 (The system cannot "
              "find the "
              "file specified.)\n"
              "[Drive-C][PathResolver] Помилка OpenFileById для 0x2a0000000001f: Error 2 (The system cannot "
              "find the "
              "file specified.)\n"
              "[Drive-C][PathResolver] Помилка GetFinalPathNameByHandleW: Error 5 (Access is denied.)\n");
    console.clear();
    // The second argument switches the error lines: with false the same kind of failure leaves the
    // console empty.
    PathResolver quiet(volume, false, "Drive-C", clock);
    quiet.resolve(1);
    EXPECT_EQ(console.out(), "");
}

TEST_F(PathResolverTest, ARenamedFolderRewritesTheCachedPathsUnderItAtOnce) {
    volume.answers[1] = found("/data/old");
    volume.answers[2] = found("/data/old/sub/a.txt");
    volume.answers[3] = found("/data/older/b.txt"); // a sibling sharing the name's start
    volume.answers[4] = found("/data/old");         // stands for any path that equals the folder
    PathResolver resolver(volume, true, "Drive-/data", clock);
    for (std::uint64_t id = 1; id <= 3; ++id)
        resolver.resolve(id);
    resolver.folder_renamed("/data/old", "/data/shelf/new", '/');
    EXPECT_EQ(resolver.resolve(1), "/data/shelf/new");
    EXPECT_EQ(resolver.resolve(2), "/data/shelf/new/sub/a.txt");
    EXPECT_EQ(resolver.resolve(3), "/data/older/b.txt");
    EXPECT_EQ(volume.lookups(), 3); // from the cache, no new lookups
}

TEST_F(PathResolverTest, QuietModeDropsTheErrorLines) {
    // This switch is global and wins over the resolver's own true. It is set back before the test
    // ends so that later tests get their messages; EXPECT_FALSE does not return early, so that
    // line is reached.
    set_journal_quiet(true);
    PathResolver resolver(volume, true, "Drive-C", clock);
    EXPECT_FALSE(resolver.resolve(0x2A).has_value());
    set_journal_quiet(false);
    EXPECT_EQ(console.out(), "");
}

// The cache holds 4096 entries and drops the least recently used one. The size alone cannot show
// which entry went, so the lookup count does: id 1 costs no new lookup, id 2 costs one.
TEST_F(PathResolverTest, TheEntryAfterTheFullCacheEvictsOne) {
    for (std::uint64_t id = 1; id <= 4097; ++id)
        volume.answers[id] = found("C:\\f" + std::to_string(id));
    PathResolver resolver(volume, false, "Drive-C", clock);
    for (std::uint64_t id = 1; id <= 4096; ++id)
        resolver.resolve(id);
    EXPECT_EQ(resolver.cached(), 4096u);
    resolver.resolve(1); // 1 is now recently used, so 2 goes
    resolver.resolve(4097);
    EXPECT_EQ(resolver.cached(), 4096u);
    const int before = volume.lookups();
    resolver.resolve(1);
    EXPECT_EQ(volume.lookups(), before);
    resolver.resolve(2);
    EXPECT_EQ(volume.lookups(), before + 1);
}

// The name is also the prefix of the thread's console lines, as in "[Drive-C]". A slash is kept,
// so the root gives "Drive-/".
TEST(ReaderThreadName, IsDriveFollowedByTheDriveWithoutColonOrBackslash) {
    EXPECT_EQ(reader_thread_name("C:"), "Drive-C");
    EXPECT_EQ(reader_thread_name("C:\\"), "Drive-C");
    EXPECT_EQ(reader_thread_name("/"), "Drive-/");
    EXPECT_EQ(reader_thread_name("/home"), "Drive-/home");
}

// One reader over a scripted journal.
class VolumeReader : public ::testing::Test {
protected:
    void run(const std::string& volume = "C:") {
        // The volume name is captured by value, because the thread can outlive the argument of
        // run().
        thread = std::jthread([this, volume](std::stop_token st) {
            set_current_thread_name("Drive-C");
            monitor_volume_thread(volume, queue, true, st, system, clock);
            done = true;
        });
    }
    common::ConsoleCapture console;
    FakeJournalSystem system;
    test::FakeClock clock;
    SharedBuffer queue{SHARED_BUFFER_CAPACITY};
    std::atomic<bool> done = false;
    // Must stay the last member. It is destroyed first, and the jthread destructor requests a stop
    // and joins, so the reader has ended before the queue, clock, system and console it uses go
    // away, even when an ASSERT leaves a test early.
    std::jthread thread;
};

TEST_F(VolumeReader, AVolumeThatDoesNotOpenEndsTheThread) {
    system.open_failures["C:"] = {"Не вдалося відкрити том \\\\.\\C:.", "Код помилки: 5 (Access is denied.)"};
    run();
    // Nobody asked for a stop: the join returns only because the reader gives up by itself.
    thread.join();
    EXPECT_EQ(console.out(), "[Drive-C] Не вдалося відкрити том \\\\.\\C:.\n"
                             "[Drive-C] Код помилки: 5 (Access is denied.)\n"
                             "[Drive-C] Моніторинг завершено. Хендли закрито.\n");
}

// Here the volume was already open when the query failed, so ending must close it too, and
// "Journal OK" is never printed.
TEST_F(VolumeReader, AFailedQueryEndsTheThreadAndClosesTheVolume) {
    auto volume = system.add_volume("C:");
    volume->query_messages = {"Помилка FSCTL_QUERY_USN_JOURNAL: 1179"};
    run();
    thread.join();
    EXPECT_EQ(console.out(), "[Drive-C] Помилка FSCTL_QUERY_USN_JOURNAL: 1179\n"
                             "[Drive-C] Моніторинг завершено. Хендли закрито.\n");
    EXPECT_TRUE(volume->closed());
}

TEST_F(VolumeReader, ReadsClassifiesAndPutsEventsIntoTheQueue) {
    auto volume = system.add_volume("C:");
    volume->answers[5] = found("C:\\Data");
    volume->push_data(test::UsnBuffer(100).bytes()); // 8 bytes: nothing, position kept
    // Retry prints its message and the reader goes on to the next read; it is not an end like
    // Refused.
    volume->push({JournalRead::Status::Retry, 0, {"Помилка GetOverlappedResult: 995"}});
    volume->push_data(created(42, 5, u"a.txt", 200));
    run();
    auto event = queue.get(std::stop_token{}, 5s);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->action_type, "created");
    EXPECT_EQ(event->src_path, "C:\\Data\\a.txt");
    EXPECT_EQ(event->file_id, 42u);
    // The position moves on once the buffer is classified, just after the event went out.
    for (int i = 0; i < 500 && volume->start_usns().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    // Only the buffer with a record moved the position. The 100 from the empty buffer and the
    // retried read left no entry.
    EXPECT_EQ(volume->start_usns(), (std::vector<std::uint64_t>{200}));
    EXPECT_NE(console.out().find("[Drive-C] Journal OK\n[Drive-C] Помилка GetOverlappedResult: 995\n"),
              std::string::npos);
    thread.request_stop(); // a waiting read ends at once
    thread.join();
    EXPECT_TRUE(volume->closed());
    EXPECT_NE(console.out().find("[Drive-C] Моніторинг завершено. Хендли закрито."), std::string::npos);
}

TEST_F(VolumeReader, ARefusedReadEndsTheThread) {
    auto volume = system.add_volume("C:");
    volume->push({JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: 1181"}});
    run();
    thread.join();
    // "Journal OK" comes first because opening and querying worked; the refusal belongs to the
    // read after them.
    EXPECT_EQ(console.out(), "[Drive-C] Journal OK\n[Drive-C] Помилка DeviceIoControl: 1181\n"
                             "[Drive-C] Моніторинг завершено. Хендли закрито.\n");
}

// The supervisor over scripted partitions.
class Monitor : public ::testing::Test {
protected:
    // Points the monitor at the fixture's fakes and shortens its intervals to fractions of a
    // second. The 400 ms sleep in the unmount test depends on thread_check_interval being 300 ms,
    // so change the two together.
    MonitorOptions options() {
        MonitorOptions o;
        o.system = &system;
        o.clock = &clock;
        o.buffer = &buffer;
        o.thread_check_interval = 300ms;
        o.get_timeout = 50ms;
        o.rescan_interval = 100ms;
        return o;
    }
    void start() {
        thread = std::jthread([this](std::stop_token st) {
            start_monitoring2(true, st, options());
            done = true;
        });
    }
    common::ConsoleCapture console;
    FakeJournalSystem system;
    test::FakeClock clock;
    // A buffer of the test's own, passed through the options, so its events do not mix with those
    // of other tests.
    EventBuffer buffer;
    std::atomic<bool> done = false;
    // Last for the same reason as in VolumeReader: the monitor is stopped and joined before
    // anything it refers to is destroyed.
    std::jthread thread;
};

// Each volume takes another branch: C: has a journal, D: has no scripted probe and counts as
// without one, E: is skipped as not NTFS, and F: fails its probe. Only C: gets a reader.
TEST_F(Monitor, WatchesOnlyTheVolumesWithAJournal) {
    system.partitions.partitions = std::vector<platform::Partition>{
        {"C:\\", "NTFS", true}, {"D:\\", "NTFS", true}, {"E:\\", "FAT32", false}, {"F:\\", "NTFS", true}};
    system.probes["C:"] = {JournalProbe::Result::Found, {}};
    system.probes["F:"] = {JournalProbe::Result::Error, "the system cannot find fsutil"};
    auto c = system.add_volume("C:");
    c->answers[5] = found("C:\\Data");
    c->push_data(created(42, 5, u"a.txt"));
    start();
    ASSERT_TRUE(console_shows(console, "\"num\": 1}"));
    EXPECT_EQ(buffer.snapshot().size(), 1u);
    EXPECT_EQ(buffer.snapshot()[0].src_path, "C:\\Data\\a.txt");
    thread.request_stop();
    thread.join();
    const auto out = console.out();
    // Compares just the part before the first reader line; from there on, lines come from more
    // than one thread.
    EXPECT_EQ(out.substr(0, out.find("[Drive-C]")),
              "USN Journal знайдено на C:.\n"
              "USN Journal НЕ знайдено на D:.\n"
              "Диск E: не NTFS, пропуск.\n"
              "Сталася помилка під час перевірки F:: the system cannot find fsutil\n"
              "Диски для моніторингу: ['C:']\n\n");
    EXPECT_TRUE(c->closed());
}

TEST_F(Monitor, EndsAtOnceWithoutAVolume) {
    system.partitions.partitions = std::vector<platform::Partition>{{"C:\\", "NTFS", true}};
    // Runs on the test's own thread with a token that can never be stopped, so it has to return by
    // itself.
    start_monitoring2(true, std::stop_token{}, options());
    EXPECT_EQ(console.out(), "USN Journal НЕ знайдено на C:.\n"
                             "На жодному NTFS диску не знайдено USN Journal. Моніторинг неможливий.\n");
    console.clear();
    // With false as first argument the same outcome prints nothing.
    start_monitoring2(false, std::stop_token{}, options());
    EXPECT_EQ(console.out(), "");
}

TEST_F(Monitor, EndsWithoutThePartitionList) {
    // An absent list is not an empty one: it brings its own message with the reason and no probing
    // follows.
    system.partitions = {std::nullopt, "access denied"};
    start_monitoring2(true, std::stop_token{}, options());
    EXPECT_EQ(console.out(), "Не вдалося отримати список дисків: access denied\n");
}

TEST_F(Monitor, AReaderThatEndsStopsTheConsumerAndTheOtherReaders) {
    system.partitions.partitions =
        std::vector<platform::Partition>{{"C:\\", "NTFS", true}, {"E:\\", "NTFS", true}};
    system.probes["C:"] = system.probes["E:"] = {JournalProbe::Result::Found, {}};
    auto c = system.add_volume("C:");
    auto e = system.add_volume("E:");
    // Only C: is refused; E: has no reads scripted and just waits, so it can end only by being
    // stopped.
    c->push({JournalRead::Status::Refused, 0, {"Помилка DeviceIoControl: 1181"}});
    start();
    ASSERT_TRUE(console_shows(console, "Програму завершено."));
    // No stop is requested here, so the join also shows that the monitor winds down by itself.
    thread.join();
    const auto out = console.out();
    EXPECT_LT(out.find("[Drive-C] Помилка DeviceIoControl: 1181\n"),
              out.find("[Drive-C] Моніторинг завершено. Хендли закрито.\n"));
    // A missing text gives npos, the largest value, so a lost warning fails this too; the closing
    // line is known to be there from the wait above.
    EXPECT_LT(out.find("УВАГА! Один з потоків завершився.\n"), out.find("Програму завершено.\n"));
    EXPECT_TRUE(e->closed());
    EXPECT_NE(out.find("[Drive-E] Моніторинг завершено. Хендли закрито."), std::string::npos);
}

TEST_F(Monitor, AVolumeMountedLaterIsWatchedAndAnUnmountedOneEndsAlone) {
    system.partitions.partitions = std::vector<platform::Partition>{{"C:\\", "NTFS", true}};
    system.probes["C:"] = {JournalProbe::Result::Found, {}};
    auto c = system.add_volume("C:");
    c->answers[5] = found("C:\\Data");
    start();
    ASSERT_TRUE(console_shows(console, "[Drive-C] Journal OK"));
    auto e = system.mount("E:\\", "E:");
    e->answers[6] = found("E:\\Photos");
    ASSERT_TRUE(console_shows(console, "[Drive-E] Journal OK")) << console.out();
    EXPECT_NE(console.out().find("USN Journal знайдено на E:.\nДиски для моніторингу: ['E:']\n\n"),
              std::string::npos);
    e->push_data(created(43, 6, u"p.jpg"));
    ASSERT_TRUE(console_shows(console, "E:\\\\Photos\\\\p.jpg"));
    // E goes away; C goes on, and the consumer does not end.
    e->push({JournalRead::Status::Gone, 0, {"The volume E: was unmounted: its reader ends."}});
    ASSERT_TRUE(console_shows(console, "[Drive-E] Моніторинг завершено. Хендли закрито."));
    std::this_thread::sleep_for(400ms); // past a reader check
    c->push_data(created(42, 5, u"a.txt"));
    ASSERT_TRUE(console_shows(console, "C:\\\\Data\\\\a.txt"));
    EXPECT_FALSE(done);
    thread.request_stop();
    thread.join();
    const auto out = console.out();
    EXPECT_NE(out.find("[Drive-E] The volume E: was unmounted: its reader ends.\n"), std::string::npos);
    EXPECT_EQ(out.find("УВАГА! Один з потоків завершився."), std::string::npos);
}

} // namespace
} // namespace tessaly::journal
