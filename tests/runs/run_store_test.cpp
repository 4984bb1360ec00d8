// The record of runs: what a run writes, how two instances share it, and what a locked or
// damaged file, a crash and old age do to it.
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/sqlite_database.hpp"
#include "back_function/common/sqlite_transaction.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "tests/runs/run_store_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using config::Json;
using store_test::RunStoreTest;
using store_test::store_op;

// Takes one run through every kind of outcome: done with a new identity, done as announced,
// failed, and done under another name. It then reads the run back both as a summary and operation
// by operation.
TEST_F(RunStoreTest, RecordsARunWithEachOperationItsOutcomeAndTheFileIdentity) {
    RunStore store(file());
    RunRecorder recorder(&store, "sorting", Json{{"profile", "Photos"}, {"folder", "/data"}});
    std::vector<RecordedOperation> ops{store_op(OperationKind::CreateFolder, "/data/Photos", ""),
                                       store_op(OperationKind::Move, "/data/a.jpg", "/data/Photos/a.jpg"),
                                       store_op(OperationKind::Move, "/data/b.jpg", "/data/Photos/b.jpg"),
                                       store_op(OperationKind::Rename, "/data/c.txt", "/data/d.txt")};
    // The first announcement of a run starts at index 0, so the outcomes below can use plain
    // numbers.
    EXPECT_EQ(recorder.announce(ops), 0u);
    // A created folder has no file behind it beforehand, so its identity is handed in with the
    // outcome. The 9 is looked for again below as the inode.
    recorder.done(0, std::nullopt, platform::FileIdentity{9, 9, 0, 5, true});
    recorder.done(1);
    recorder.failed(2, "Permission denied");
    recorder.done(3, std::string("/data/d_1.txt"));
    recorder.finish();

    const auto runs = store.list_runs(10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].tool, "sorting");
    EXPECT_EQ(runs[0].state, RunState::Finished);
    EXPECT_EQ(runs[0].settings["profile"], "Photos");
    // Of the two moves one is done and one failed, so counting by kind and state gives 1. The done
    // folder and the done rename must not be counted in.
    EXPECT_EQ(runs[0].count(OperationKind::Move, OperationState::Done), 1u);
    EXPECT_EQ(runs[0].count(OperationState::Failed), 1u);
    EXPECT_TRUE(runs[0].finished_ms);

    const auto recorded = store.operations(runs[0].id);
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].kind, OperationKind::CreateFolder);
    EXPECT_EQ(recorded[0].result_identity->inode, 9u);
    EXPECT_EQ(recorded[1].state, OperationState::Done);
    EXPECT_EQ(recorded[1].identity, (platform::FileIdentity{1, 2, 3, 4, false}));
    EXPECT_FALSE(recorded[1].result_identity); // the same file as before the move
    EXPECT_EQ(recorded[2].state, OperationState::Failed);
    EXPECT_EQ(recorded[2].error, "Permission denied");
    // Made whole as every path of the record (on Windows a path without a drive is not).
    EXPECT_EQ(recorded[3].target, test::u8(fs::absolute("/data/d_1.txt").lexically_normal()));
}

TEST_F(RunStoreTest, PathsKeepTheirExactBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' names are UTF-16: there a path cannot hold bytes that are no UTF-8";
#endif
    RunStore store(file());
    // Neither 0xE9 before a space nor 0xFF is valid UTF-8, so a record that converted or repaired
    // its text would not give these bytes back.
    const std::string odd = std::string("/data/caf\xE9 \xFF.txt", 17);
    RunRecorder recorder(&store, "renaming", Json::object());
    // No outcome is reported: the paths are written with the operation itself, and that is all
    // this test reads.
    recorder.before(OperationKind::Rename, odd, odd + "2", std::nullopt);
    recorder.finish();
    const auto ops = store.operations(*recorder.run_id());
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].source, odd);
    EXPECT_EQ(ops[0].target, odd + "2");
}

// The recorder is created with a tool and settings and destroyed at once. A run must therefore
// enter the record with its first operation, not with the recorder, or every idle pass would leave
// an empty run.
TEST_F(RunStoreTest, ARunThatDoesNothingLeavesNoTrace) {
    RunStore store(file());
    { RunRecorder recorder(&store, "automation", Json{{"folder", "/x"}}); }
    EXPECT_TRUE(store.list_runs(10).empty());
}

TEST_F(RunStoreTest, TwoInstancesShareTheRecordSafely) {
    // Two stores on one file, each used by one thread, stand for two running instances. Each
    // thread also fills its own list of ids, so the threads share nothing but the record.
    RunStore first(file()), second(file());
    std::vector<std::int64_t> ids_a, ids_b;
    std::thread a([&] {
        for (int i = 0; i < 40; ++i)
            ids_a.push_back(record_run(first, "automation", 5));
    });
    std::thread b([&] {
        for (int i = 0; i < 40; ++i)
            ids_b.push_back(record_run(second, "desktop", 5));
    });
    a.join();
    b.join();
    // 40 runs from each side make 80 different ids; an id handed out twice would shrink the set.
    // An id of 0 would come from record_run when a run was not recorded.
    std::set<std::int64_t> ids(ids_a.begin(), ids_a.end());
    ids.insert(ids_b.begin(), ids_b.end());
    EXPECT_EQ(ids.size(), 80u);
    EXPECT_EQ(ids.count(0), 0u);
    RunStore reader(file());
    // The limit lies above the 80 expected, so it cannot hide a surplus run.
    const auto runs = reader.list_runs(100);
    ASSERT_EQ(runs.size(), 80u);
    for (const auto& run : runs)
        EXPECT_EQ(run.count(OperationKind::Move, OperationState::Done), 5u) << run.id;
}

// A record written before runs confirmed their operations in one number (each row says its own
// state) reads as it was written, and takes new runs.
TEST_F(RunStoreTest, ARecordOfTheFirstLayoutStaysReadableAndTakesNewRuns) {
    // No store has been opened yet that would have made the folder, and SQLite creates a file but
    // not its folders.
    fs::create_directories(file().parent_path());
    {
        common::SqliteDatabase db(file(), common::SqliteDatabase::Mode::ReadWriteCreate);
        // Builds the record by hand with layout number 1. The run is dated now, in milliseconds,
        // so that the pruning done on opening does not remove it for its age. Its four operations
        // cover done, failed and pending, with a done one after the pending one.
        db.exec(R"(
PRAGMA journal_mode = WAL;
CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, tool TEXT NOT NULL, started INTEGER NOT NULL,
  finished INTEGER, state TEXT NOT NULL, settings TEXT NOT NULL, process TEXT NOT NULL, undo_of INTEGER);
CREATE TABLE operations (run INTEGER NOT NULL, seq INTEGER NOT NULL, kind TEXT NOT NULL, source BLOB NOT NULL,
  target BLOB NOT NULL, state TEXT NOT NULL, error TEXT, device INTEGER, inode INTEGER, size INTEGER,
  modified INTEGER, result_device INTEGER, result_inode INTEGER, result_size INTEGER, result_modified INTEGER,
  PRIMARY KEY (run, seq)) WITHOUT ROWID;
PRAGMA user_version = 1;
INSERT INTO runs VALUES (1, 'sorting', strftime('%s', 'now') * 1000, strftime('%s', 'now') * 1000, 'finished',
  '{"profile": "p"}', 'gone', NULL);
INSERT INTO operations (run, seq, kind, source, target, state, error, device, inode, size, modified) VALUES
  (1, 0, 'move', '/a/0', '/b/0', 'done', NULL, 1, 2, 3, 4),
  (1, 1, 'move', '/a/1', '/b/1', 'failed', 'Permission denied', 1, 2, 3, 4),
  (1, 2, 'move', '/a/2', '/b/2', 'pending', NULL, 1, 2, 3, 4),
  (1, 3, 'move', '/a/3', '/b/3', 'done', NULL, 1, 2, 3, 4);
)");
    }
    // Run twice, on the first opening and on a later one. An assertion that fails in here leaves
    // only the lambda, not the test.
    const auto check_old_run = [](RunStore& store) {
        const auto old = store.run(1);
        ASSERT_TRUE(old);
        EXPECT_EQ(old->state, RunState::Finished);
        EXPECT_EQ(old->count(OperationState::Done), 2u);
        EXPECT_EQ(old->count(OperationState::Failed), 1u);
        EXPECT_EQ(old->count(OperationState::Pending), 1u);
        const auto ops = store.operations(1);
        ASSERT_EQ(ops.size(), 4u);
        EXPECT_EQ(ops[0].state, OperationState::Done);
        EXPECT_EQ(ops[1].state, OperationState::Failed);
        EXPECT_EQ(ops[2].state, OperationState::Pending);
        EXPECT_EQ(ops[3].state, OperationState::Done);
        EXPECT_EQ(ops[3].identity, (platform::FileIdentity{1, 2, 3, 4, false}));
    };
    {
        RunStore store(file());
        check_old_run(store);
        const auto id = record_run(store, "renaming", 3);
        // The old run holds id 1, so the new run in the same table gets 2.
        EXPECT_EQ(id, 2);
        EXPECT_EQ(store.run(id)->count(OperationState::Done), 3u);
        EXPECT_EQ(store.last_undoable_run(), id);
    }
    // Opened again, as by a second instance: nothing is added twice, and both runs read alike.
    RunStore again(file());
    check_old_run(again);
    EXPECT_EQ(again.run(2)->count(OperationState::Done), 3u);
    // Read past the store, directly from the file: opening it must have raised the layout number
    // from 1 to 2.
    common::SqliteDatabase db(file(), common::SqliteDatabase::Mode::ReadOnly);
    auto version = db.prepare("PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.column_int(0), 2);
}

// The recorder is still open and its process, this one, is alive, so a second store must see the
// run as running. Undoing it now would work against a run still under way.
TEST_F(RunStoreTest, ARunOfALiveProcessIsRunningAndNotOfferedForUndo) {
    RunStore store(file());
    RunRecorder recorder(&store, "sorting", Json::object());
    recorder.before(OperationKind::Move, "/a", "/b", std::nullopt);
    RunStore other(file());
    EXPECT_EQ(other.list_runs(1).at(0).state, RunState::Running);
    EXPECT_FALSE(other.last_undoable_run());
}

TEST_F(RunStoreTest, OldRunsArePrunedByCountAndByAge) {
    {
        // At most 90 days and 3 runs. All five runs are new, so here only the count can remove
        // any.
        RunStore store(file(), Retention{std::chrono::hours(24 * 90), 3});
        for (int i = 0; i < 5; ++i)
            record_run(store, "sorting");
        store.prune();
        const auto runs = store.list_runs(10);
        // Of runs 1 to 5 the three newest stay, listed newest first: 5, 4, 3.
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs.front().id, 5);
        EXPECT_EQ(runs.back().id, 3);
        // The operations of a removed run must go with it, or they would pile up without a run to
        // belong to.
        EXPECT_TRUE(store.operations(1).empty());
    }
    {
        // Run 3 is made 91 days old.
        common::SqliteDatabase db(file(), common::SqliteDatabase::Mode::ReadWrite);
        // 91 days of 86,400,000 milliseconds each, one day past the limit. Run 3 is still within
        // the count of three, so only its age can remove it.
        db.exec("UPDATE runs SET started = started - 91 * 86400000 WHERE id = 3");
    }
    RunStore store(file()); // opening prunes
    const auto runs = store.list_runs(10);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.back().id, 4);
    // Ids are never handed out again.
    EXPECT_EQ(record_run(store, "sorting"), 6);
}

// A run of `n` moves that all fail, as a rule moving onto a full volume gives at every pass.
std::optional<std::int64_t> record_failing_run(RunStore& store, bool forget_if_unchanged, int n = 2) {
    RunRecorder recorder(&store, "automation", Json{{"folder", "/w"}});
    // Has to be asked for: without it, a run whose operations all failed stays in the record.
    if (forget_if_unchanged) recorder.forget_if_unchanged();
    for (int i = 0; i < n; ++i)
        recorder.failed(recorder.before(OperationKind::Move, "/w/" + std::to_string(i),
                                        "/full/" + std::to_string(i), std::nullopt),
                        "No space left on device");
    recorder.finish();
    // Empty when the run was forgotten, which is how the callers tell whether it was kept.
    return recorder.run_id();
}

// A rule that fails again at every pass would otherwise fill the record with runs that have
// nothing to undo. Five such passes must leave nothing between the first run and the mixed one.
TEST_F(RunStoreTest, APassWhoseOperationsAllFailedIsNotKeptAndOneThatChangedSomethingIs) {
    RunStore store(file());
    const auto kept = record_run(store, "automation");
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_FALSE(record_failing_run(store, true));
    // One done among failures is a change, and kept.
    RunRecorder mixed(&store, "automation", Json::object());
    mixed.forget_if_unchanged();
    mixed.failed(mixed.before(OperationKind::Move, "/w/a", "/full/a", std::nullopt),
                 "No space left on device");
    mixed.done(mixed.before(OperationKind::Move, "/w/b", "/other/b", std::nullopt));
    mixed.finish();
    const auto runs = store.list_runs(10);
    ASSERT_EQ(runs.size(), 2u);
    // The newest run comes first, so the mixed one stands before the older.
    EXPECT_EQ(runs[0].id, *mixed.run_id());
    EXPECT_EQ(runs[1].id, kept);
    // Asked for one tool only; the mixed run counts as undoable because one of its moves was done.
    EXPECT_EQ(store.last_undoable_run("automation"), mixed.run_id());
}

TEST_F(RunStoreTest, PruningCountsOnlyRunsThatChangedSomething) {
    RunStore store(file(), Retention{std::chrono::hours(24 * 90), 3});
    // This run gets id 1 and the failing ones after it 2 to 6. If all were counted together, the
    // limit of three would leave 4, 5 and 6 and drop the only run that can be undone.
    const auto sort = record_run(store, "sorting");
    // Runs that changed nothing, kept by a tool that does not forget them.
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_TRUE(record_failing_run(store, false));
    store.prune();
    std::set<std::int64_t> ids;
    for (const auto& run : store.list_runs(20))
        ids.insert(run.id);
    EXPECT_TRUE(ids.contains(sort)) << "a run that changed files was pushed out by runs that did not";
    // Those that changed nothing keep the same limit among themselves: the three newest.
    EXPECT_EQ(ids, (std::set<std::int64_t>{sort, 4, 5, 6}));
}

TEST_F(RunStoreTest, ADamagedRecordIsKeptAsideAndANewOneStartedAndTheUserToldOnce) {
    fs::create_directories(file().parent_path());
    // Two pages' worth of text without SQLite's header, so the file cannot be read as a database
    // at all.
    const std::string garbage(8192, 'x');
    {
        std::ofstream out(file(), std::ios::binary);
        out << garbage;
    }
    RunStore store(file());
    // The run that meets the damage must itself be recorded, in the new file.
    EXPECT_NE(record_run(store, "sorting"), 0);
    std::vector<std::string> aside;
    // The end of the name is not fixed, so the file is searched for by the beginning of its name.
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().starts_with("operations.sqlite.damaged-"))
            aside.push_back(entry.path().filename().string());
    ASSERT_EQ(aside.size(), 1u);
    // The damaged file is moved, not repaired or cut: its bytes are still the ones written above.
    EXPECT_EQ(test::read_file(file().parent_path() / aside[0]), garbage);
    const auto told = store.take_problem();
    ASSERT_TRUE(told);
    EXPECT_NE(told->find("damaged"), std::string::npos);
    // The notice names the file put aside, so the user can find it.
    EXPECT_NE(told->find(aside[0]), std::string::npos);
    EXPECT_FALSE(store.take_problem());
    EXPECT_EQ(store.list_runs(10).size(), 1u);
}

TEST_F(RunStoreTest, ARecordDamagedInTheMiddleIsKeptAsideWhenOpenedAndANewOneBegun) {
    {
        RunStore store(file());
        // 2,000 operations make the file large enough to damage a part that holds nothing else.
        for (int i = 0; i < 10; ++i)
            record_run(store, "sorting", 200);
    } // the last connection folds the journal into the file
    const auto size = fs::file_size(file());
    // Makes sure that the damaged stretch, which begins 8 pages before the end, lies well away
    // from the start of the file.
    ASSERT_GT(size, 24u * 4096);
    {
        // Pages near the end hold operations only; the header and the runs stay whole.
        std::fstream io(file(), std::ios::in | std::ios::out | std::ios::binary);
        // Overwrites four pages and leaves the last four as they are, so the file keeps its size.
        // Opening for both reading and writing keeps the existing content; writing alone would
        // empty the file.
        io.seekp(static_cast<std::streamoff>(size - 8 * 4096));
        const std::string noise(4 * 4096, '\xA5');
        io.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    {
        // Proves that the damage is of the hidden kind: the file opens and its runs can be
        // counted, and only the integrity check finds it. Without this, the test could pass on a
        // file that fails at once, as in the test before.
        common::SqliteDatabase raw(file(), common::SqliteDatabase::Mode::ReadOnly);
        auto runs = raw.prepare("SELECT count(*) FROM runs");
        ASSERT_TRUE(runs.step());
        ASSERT_EQ(runs.column_int(0), 10); // it opens, and its runs read
        auto check = raw.prepare("PRAGMA integrity_check(1)");
        ASSERT_TRUE(check.step());
        ASSERT_NE(check.column_bytes(0), "ok");
    }
    // Copied before the store is opened, because opening it moves the file away.
    const std::string damaged = test::read_file(file());

    RunStore store(file());
    EXPECT_NE(record_run(store, "sorting", 3), 0);
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
        if (entry.path().filename().string().starts_with("operations.sqlite.damaged-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::read_file(aside[0]), damaged);
    const auto told = store.take_problem();
    ASSERT_TRUE(told);
    EXPECT_NE(told->find(aside[0].filename().string()), std::string::npos) << *told;
    EXPECT_FALSE(store.take_problem());
    EXPECT_EQ(store.list_runs(100).size(), 1u);
    // The new file counts its ids from 1 again, so the run above was 1 and this one is 2.
    EXPECT_EQ(record_run(store, "sorting"), 2); // later runs are recorded too
}

TEST_F(RunStoreTest, ALockedRecordLeavesTheRunUnrecordedAndSaysWhyOnce) {
    // Waits only 50 milliseconds for a lock, so the test does not sit through a longer wait.
    RunStore store(file(), Retention{}, std::chrono::milliseconds(50));
    // Recorded while the file is free, so the record already exists and the lock is all that the
    // next run can fail on.
    record_run(store, "sorting");
    common::SqliteDatabase other(file(), common::SqliteDatabase::Mode::ReadWrite);
    // Held until the end of the test. It is declared after its connection and therefore destroyed
    // before it.
    common::SqliteTransaction hold(other); // another program keeps the write lock

    RunRecorder recorder(&store, "sorting", Json::object());
    recorder.before(OperationKind::Move, "/a", "/b", std::nullopt);
    // Failing to write does not throw here: the recorder stops recording and keeps the reason, so
    // the tool's own work can go on.
    EXPECT_FALSE(recorder.recording());
    EXPECT_NE(recorder.problem().find("locked"), std::string::npos) << recorder.problem();
    recorder.before(OperationKind::Move, "/c", "/d", std::nullopt); // no second wait, no second notice
    recorder.finish();
    // The store's notice is separate from the recorder's problem, which was read above without
    // using it up. Two operations went unrecorded, yet there is one notice for the run.
    const auto told = store.take_problem();
    ASSERT_TRUE(told);
    EXPECT_NE(told->find("not recorded"), std::string::npos);
    EXPECT_FALSE(store.take_problem());
}

} // namespace
} // namespace tessaly::runs
