// The record of runs where POSIX shows it best: a process that dies midway (fork, _exit), the
// file's mode, and a record another user may only read (setresuid).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "tests/runs/run_store_fixture.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using config::Json;
using store_test::RunStoreTest;
using store_test::store_op;

// A run is recorded first so that the file and its folder exist. The file must have exactly mode
// 0600, while for the folder only the bits of group and others are tested: 0700 passes, 0750 does
// not.
TEST_F(RunStoreTest, TheRecordIsPrivateToTheUser) {
    RunStore store(file());
    record_run(store, "sorting");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(RunStoreTest, ARunWhoseProcessEndedWithoutFinishingIsIncomplete) {
    // The child opens its own store after the fork, since an SQLite connection must not be carried
    // across one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunStore store(file());
        RunRecorder recorder(&store, "sorting", Json::object());
        recorder.before(OperationKind::Move, "/a", "/b", std::nullopt);
        ::_exit(0); // a crash: nothing more is written
    }
    // Waiting makes sure the child has ended before the record is read; while it lived, its run
    // would not count as incomplete.
    int status = 0;
    ::waitpid(child, &status, 0);
    RunStore store(file());
    const auto runs = store.list_runs(10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, RunState::Incomplete);
    // The operation was written before its outcome was known, which is why it survives the crash
    // as pending.
    EXPECT_EQ(runs[0].count(OperationState::Pending), 1u);
    EXPECT_FALSE(runs[0].finished_ms);
}

// What a process had written when it died reads back exactly: the operations whose outcomes
// reached the record as done, failed or done elsewhere, and the rest as pending.
TEST_F(RunStoreTest, OutcomesWrittenBeforeACrashReadBackAndTheRestArePending) {
    // The child writes and dies, the parent reads: _exit runs no destructors, so neither the
    // recorder nor the store can write anything on the way out.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunStore store(file());
        RunRecorder recorder(&store, "sorting", Json::object());
        std::vector<RecordedOperation> first{store_op(OperationKind::Move, "/a/0", "/b/0"),
                                             store_op(OperationKind::Move, "/a/1", "/b/1"),
                                             store_op(OperationKind::Move, "/a/2", "/b/2")};
        recorder.announce(first);
        recorder.done(1); // outcomes may come in any order
        recorder.done(0);
        // A target given with the outcome replaces the announced one, as when a file had to take
        // another name.
        recorder.done(2, std::string("/b/2_1"));
        std::vector<RecordedOperation> second{store_op(OperationKind::Move, "/a/3", "/b/3"),
                                              store_op(OperationKind::Move, "/a/4", "/b/4"),
                                              store_op(OperationKind::Move, "/a/5", "/b/5")};
        recorder.announce(second); // writes the outcomes so far with these
        recorder.done(4);          // ahead of 3, which stays open
        recorder.failed(5, "Permission denied");
        recorder.before(OperationKind::Move, "/a/6", "/b/6", std::nullopt); // writes 4 and 5
        recorder.done(6);
        ::_exit(0); // a crash: 3 never had its outcome, and 6's never reached the record
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    RunStore store(file());
    const auto run = store.list_runs(1).at(0);
    EXPECT_EQ(run.state, RunState::Incomplete);
    // Done are 0, 1, 2 and 4, failed is 5, pending are 3 and 6: seven in all, the three of each
    // announcement and the single one after them.
    EXPECT_EQ(run.count(OperationState::Done), 4u);
    EXPECT_EQ(run.count(OperationState::Failed), 1u);
    EXPECT_EQ(run.count(OperationState::Pending), 2u);
    const auto ops = store.operations(run.id);
    ASSERT_EQ(ops.size(), 7u);
    using S = OperationState;
    // By index. The done operation after a pending one shows that each outcome is kept for its own
    // operation, not as a count of how many were finished in order.
    const std::vector<S> states{S::Done, S::Done, S::Done, S::Pending, S::Done, S::Failed, S::Pending};
    for (std::size_t i = 0; i < ops.size(); ++i)
        EXPECT_EQ(ops[i].state, states[i]) << i;
    EXPECT_EQ(ops[2].target, "/b/2_1");
    EXPECT_EQ(ops[5].error, "Permission denied");
    // Done without a target of its own, so the announced one stands.
    EXPECT_EQ(ops[4].target, "/b/4");
}

TEST_F(RunStoreTest, ARecordTheUserMayOnlyReadIsReadAndEveryWriteSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    {
        // The inner scope closes the store before the owner and mode change, so root holds no open
        // connection while the other user reads.
        RunStore store(file());
        record_run(store, "sorting", 2);
    }
    // Lets the other user pass through the temporary folder to reach the record below it.
    fs::permissions(dir_.path(), fs::perms::all);
    // The folder goes to the other user as well, so only the file's own mode stands in the way of
    // writing.
    ASSERT_EQ(::chown(file().parent_path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
    // Mode 0400 does not hold root back, which is why the test needs a child that gives up root.
    ASSERT_EQ(::chmod(file().c_str(), 0400), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after giving up the user root the process may no longer
        // change its groups. All three ids are set, so none is left to return to root with.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
        RunStore store(file());
        // A failed expectation in the child would not reach the parent's test result, so each
        // failure has its own exit code, which the parent explains.
        try {
            const auto runs = store.list_runs(10);
            if (runs.size() != 1 || store.operations(runs[0].id).size() != 2) ::_exit(11);
            if (store.last_undoable_run() != runs[0].id) ::_exit(11);
            // Reading has worked by now, and the store must still be able to say why it cannot
            // write.
            const auto why = store.read_only_reason();
            if (!why || why->find("Permission denied") == std::string::npos) ::_exit(15);
        } catch (...) {
            ::_exit(12);
        }
        try {
            // Has to throw: reaching the next line means that a write was accepted, and ends the
            // child with 13.
            store.begin_run("sorting", Json::object(), std::nullopt);
            ::_exit(13);
        } catch (const std::exception& e) {
            // The message has to name the situation, the file and the system's reason; if one of
            // the three is missing, the child ends with 14.
            const std::string said = store.describe_failure(e);
            if (said.find("can be read but not written") == std::string::npos ||
                said.find(file().string()) == std::string::npos ||
                said.find("Permission denied") == std::string::npos)
                ::_exit(14);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first, since the exit status has a meaning only if the child was not ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "11: wrong runs, 12: reading failed, 13: a write passed, 14: unclear message, "
           "15: not said to be read-only";
}

} // namespace
} // namespace tessaly::runs
