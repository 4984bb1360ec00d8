#include "back_function/history/history_recorder.hpp"

#include <cmath>
#include <fstream>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/sqlite_transaction.hpp"
#include "back_function/history/history_store.hpp"
#include "tests/journal/journal_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::history {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Recent times: older ones would fall to the retention's pruning.
const double T =
    std::floor(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()) -
    3600;

// The offset is in seconds after T, so larger offsets are newer rows and come first in a search.
// Offsets should stay below 3600, or the event would lie in the future.
journal::JournalEvent event(double offset, std::string src, std::string action = "created") {
    const double time = T + offset;
    journal::JournalEvent e;
    e.action_type = std::move(action);
    e.src_path = std::move(src);
    e.exact_time = time;
    e.file_id = 7;
    return e;
}

// Widens each char by itself, which is right for ASCII names only.
std::u16string ascii16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class HistoryRecorderTest : public ::testing::Test {
protected:
    HistoryRecorder::Options options() {
        HistoryRecorder::Options o;
        // Neither folder exists yet, so the recorder has to create both.
        o.file = dir / "state" / "tessaly" / "history.sqlite";
        o.batch_interval = 20ms;
        o.retry_interval = 20ms;
        o.busy_timeout = 10ms;
        return o;
    }
    // Opens a fresh store on every call, so only what has been committed to the file is seen. It
    // throws while the file or its tables are not there.
    std::vector<HistoryRow> rows(HistoryQuery query = {}) {
        HistoryStore store(options().file, HistoryStore::Access::Read);
        return store.search(query);
    }
    // Passes until the status says so, for the paths that wait out a retry interval.
    static bool flush_until(HistoryRecorder& recorder, bool recording) {
        // The result of flush is ignored on purpose, as the status decides. A single pass may fall
        // inside the retry interval and try nothing, hence the pause and up to 100 rounds.
        for (int i = 0; i < 100; ++i) {
            recorder.flush(2s);
            if (recorder.status().recording == recording) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    test::TempDir dir;
    common::ConsoleCapture console;
};

TEST_F(HistoryRecorderTest, EventsSurviveARestartInAFileOnlyTheUserCanRead) {
    {
        HistoryRecorder recorder(options());
        recorder.event_added(event(100, "/home/u/a.txt"));
        recorder.event_added(event(200, "/home/u/b.txt", "deleted"));
        ASSERT_TRUE(recorder.flush(5s));
        EXPECT_TRUE(recorder.status().recording);
        EXPECT_EQ(recorder.status().message, "");
    }
    {
        HistoryRecorder recorder(options()); // the next start adds to the same file
        recorder.event_added(event(300, "/home/u/c.txt"));
    } // what is queued at the end is written too
    const auto found = rows();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].src, "/home/u/c.txt");
    EXPECT_EQ(found[1].kind, "deleted");
#ifndef _WIN32 // Windows keeps no such modes: there the file takes its folder's access list
    EXPECT_EQ(fs::status(options().file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(options().file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST_F(HistoryRecorderTest, ABurstIsWrittenInFullBatchesWithoutWaitingForTheInterval) {
    // Inside this test the name options is the new variable, so the fixture's method needs this->
    // to be reached.
    auto options = this->options();
    // With an hour between timed writes, only the number of waiting rows can cause a write during
    // the test.
    options.batch_interval = std::chrono::hours(1);
    options.batch_rows = 10;
    HistoryRecorder recorder(options);
    for (int i = 0; i < 25; ++i) // all of one microsecond, as a fast burst comes
        recorder.event_added(event(100, "/home/u/f" + std::to_string(i)));
    // Whatever waits is written once a batch's worth has come: less than a batch (nine at most)
    // is left for the interval.
    std::size_t written = 0;
    // Waits up to about ten seconds for 16 rows, which is 25 less the nine that may stay queued.
    // Batches of exactly ten would give 20 and leave five.
    for (int i = 0; i < 1000 && written < 16; ++i) {
        std::this_thread::sleep_for(10ms);
        if (fs::exists(options.file)) {
            try {
                written = rows({.limit = 100}).size();
            } catch (const common::SqliteError&) {
                // not made yet
            }
        }
    }
    EXPECT_GE(written, 16u);
    // The flush must write the remainder at once, without waiting for the hour to pass.
    ASSERT_TRUE(recorder.flush(5s));
    const auto found = rows({.limit = 100});
    ASSERT_EQ(found.size(), 25u);
    EXPECT_EQ(found.front().src, "/home/u/f24"); // newest first, in the order they came
    EXPECT_EQ(found.back().src, "/home/u/f0");
}

TEST_F(HistoryRecorderTest, AStormMuteBecomesOneSummaryRowWithItsCount) {
    test::ClassifierRig rig;
    rig.resolver.paths[5] = "C:\\Users\\x\\build";
    auto options = this->options();
    options.clock = [&rig] { return rig.clock.now; };
    auto recorder = std::make_shared<HistoryRecorder>(options);
    rig.classifier.set_observer(recorder);
    std::vector<test::UsnRec> burst;
    for (std::uint64_t i = 0; i < 60; ++i)
        burst.push_back(
            test::UsnRec{.file_ref = 1000 + i,
                         .parent_ref = 5,
                         .reason = journal::reason::FILE_CREATE_FLAG | journal::reason::CLOSE_FLAG,
                         .name = ascii16("obj" + std::to_string(i) + ".o")});
    rig.read(burst);
    ASSERT_EQ(rig.events.size(), 49u); // the 50th completed the storm
    for (auto& e : rig.events)
        recorder->event_added(e);
    recorder->flush(5s);
    EXPECT_TRUE(rows({.kind = KIND_MUTED}).empty()); // not before the mute is over
    rig.clock.advance(12);
    recorder->flush(5s);
    const auto muted = rows({.kind = KIND_MUTED});
    ASSERT_EQ(muted.size(), 1u);
    EXPECT_EQ(row_text(muted[0]), "11 events in C:\\Users muted for 10 s");
    // Every creation of the burst is accounted for: a row each, or in the summary's count.
    EXPECT_EQ(rows({.kind = "created"}).size() + std::size_t(muted[0].count), burst.size());
}

TEST_F(HistoryRecorderTest, ALockedFileKeepsTheEventsAndCountsWhatDidNotFit) {
    auto options = this->options();
    options.queue_capacity = 5;
    HistoryRecorder recorder(options);
    // The file must be made before the lock is taken, so that the lock is what stops the writes
    // and not a missing file.
    ASSERT_TRUE(recorder.flush(5s)); // the file exists now
    common::SqliteDatabase other(options.file, common::SqliteDatabase::Mode::ReadWrite);
    // Held by pointer so that the transaction can be ended in the middle of the test.
    auto lock = std::make_unique<common::SqliteTransaction>(other);
    for (int i = 0; i < 5; ++i)
        recorder.event_added(event(100 + i, "/home/u/f" + std::to_string(i)));
    ASSERT_TRUE(flush_until(recorder, false));
    // The queue already holds its five events, so f5, f6 and f7 push out f0, f1 and f2.
    for (int i = 5; i < 8; ++i)
        recorder.event_added(event(100 + i, "/home/u/f" + std::to_string(i)));
    recorder.flush(5s);
    EXPECT_NE(recorder.status().message.find("locked by another program"), std::string::npos)
        << recorder.status().message;
    const auto off = recorder.status().change;
    lock.reset();
    ASSERT_TRUE(flush_until(recorder, true));
    // The change number grows with a new status, which lets a reader notice that the message is a
    // different one.
    EXPECT_GT(recorder.status().change, off);
    EXPECT_EQ(recorder.status().message, "History is recording again.");
    const auto created = rows({.kind = "created"});
    const auto dropped = rows({.kind = KIND_DROPPED});
    EXPECT_EQ(created.size(), 5u); // the newest, as many as the queue holds
    // Rows come newest first, so the last one is the oldest survivor, f3.
    EXPECT_EQ(created.back().src, "/home/u/f3");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(row_text(dropped[0]), "3 events not recorded: the history was off");
    // This is the time of f0, the first event lost. T is a whole second, so the sum is exact and
    // can be compared with equality.
    EXPECT_EQ(dropped[0].time, T + 100); // where the gap starts
}

TEST_F(HistoryRecorderTest, AtExitALockedFileIsWaitedForBrieflyAndTheBatchGivenUpWithALine) {
    auto options = this->options();
    options.busy_timeout = std::chrono::hours(1); // a write would wait for ever on the lock below
    options.batch_interval = std::chrono::hours(1);
    auto recorder = std::make_unique<HistoryRecorder>(options);
    ASSERT_TRUE(recorder->flush(5s)); // the file exists now
    common::SqliteDatabase other(options.file, common::SqliteDatabase::Mode::ReadWrite);
    auto lock =
        std::make_unique<common::SqliteTransaction>(other, common::SqliteTransaction::Kind::Immediate);
    recorder->event_added(event(100, "/home/u/a"));
    recorder->event_added(event(101, "/home/u/b"));
    EXPECT_FALSE(recorder->flush(100ms)); // a write is under way, waiting on the lock
    // The destructor is the program's exit: it must end while the other program keeps its lock.
    std::atomic<bool> ended{false};
    std::thread exiting([&] {
        recorder.reset();
        ended = true;
    });
    for (int i = 0; i < 1500 && !ended; ++i)
        std::this_thread::sleep_for(10ms);
    const bool ended_in_time = ended;
    if (!ended_in_time) lock.reset(); // lets a failing run end
    exiting.join();
    ASSERT_TRUE(ended_in_time);
    EXPECT_NE(console.out().find("[History] 2 events were not recorded at exit: the history file " +
                                 options.file.string() + " is locked by another program."),
              std::string::npos)
        << console.out();
}

TEST_F(HistoryRecorderTest, ADamagedFileIsKeptAsideAndANewOneStarted) {
    const auto file = options().file;
    fs::create_directories(file.parent_path());
    const std::string junk(10000, 'j');
    std::ofstream(file, std::ios::binary) << junk;
    HistoryRecorder recorder(options());
    recorder.event_added(event(100, "/home/u/a.txt"));
    ASSERT_TRUE(recorder.flush(5s));
    const auto status = recorder.status();
    EXPECT_TRUE(status.recording);
    EXPECT_NE(status.message.find("damaged"), std::string::npos) << status.message;
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with("history.sqlite.damaged-"))
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(test::read_file(kept[0]), junk);
    EXPECT_NE(status.message.find(kept[0].string()), std::string::npos);
    EXPECT_EQ(rows().size(), 1u);
}

} // namespace
} // namespace tessaly::history
