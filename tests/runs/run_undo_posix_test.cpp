// Runs and undos that a crash or a kill ends midway: a child process (fork) stops at a chosen
// operation, by _exit or SIGKILL, and the record must let the next undo finish the work.
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/common/file_ops.hpp"
#include "back_function/runs/killed_moves.hpp"
#include "tests/runs/run_undo_fixture.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;
using undo_test::RunUndoTest;

// Runs the undo of `run` in a child that is killed (SIGKILL) once `done_before_kill` operations are done.
void undo_killed_midway(const fs::path& record, std::int64_t run, int done_before_kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunStore store(record);
        const auto planned = plan_undo(store, run);
        if (!planned.plan) ::_exit(3);
        ExecutionOptions options;
        options.batch = 1;
        options.observer = [n = 0, done_before_kill](const PlannedOperation&,
                                                     const OperationOutcome&) mutable {
            if (++n == done_before_kill) ::kill(::getpid(), SIGKILL);
            return true;
        };
        execute_undo(store, *planned.plan, options);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
}

TEST_F(RunUndoTest, ARunStoppedByACrashIsUndoneAsFarAsItWent) {
    const test::Tree before = test::snapshot(root_);
    const RunPlan plan = sort_like_plan();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Everything written ahead, the first three operations done, then the process dies
        // between the third operation and its confirmation.
        RunStore store(dir_.path() / "state/operations.sqlite");
        RunRecorder recorder(&store, plan.tool, plan.settings);
        ExecutionOptions options;
        options.recorder = &recorder;
        options.observer = [n = 0](const PlannedOperation&, const OperationOutcome&) mutable {
            if (++n == 3) ::_exit(0);
            return true;
        };
        execute_plan(plan, options);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    RunStore store(dir_.path() / "state/operations.sqlite");
    const auto crashed = store.list_runs(1).at(0);
    EXPECT_EQ(crashed.state, RunState::Incomplete);
    EXPECT_EQ(crashed.count(OperationState::Pending), 5u);

    const RunPlan undo = undo_plan(crashed.id);
    EXPECT_EQ(reason_for(undo, at("sub/c.jpg")), "not done: the run ended before this file was reached");
    EXPECT_EQ(reason_for(undo, at("a.txt")), "not done: the run ended before this file was reached");
    const auto undone = execute_undo(store_, undo);
    EXPECT_EQ(undone.result.done, 3u); // b.jpg back, both folders removed
    EXPECT_EQ(test::snapshot(root_), before);
}

TEST_F(RunUndoTest, AnUndoKilledMidwayIsOfferedFirstAndFinished) {
    const test::Tree before = test::snapshot(root_);
    run(sort_like_plan());
    const auto sorted = *run_id_;
    // A later run elsewhere, which `undo` would otherwise take back first.
    dir_.write("elsewhere/n.txt", "n");
    RunPlan rename;
    rename.tool = "renaming";
    PlannedOperation op;
    op.kind = OperationKind::Rename;
    op.source = u8(dir_.path() / "elsewhere/n.txt");
    op.target = u8(dir_.path() / "elsewhere/m.txt");
    op.expected = platform::read_file_identity(dir_.path() / "elsewhere/n.txt");
    rename.operations = {op};
    run(rename);
    const auto renamed = *run_id_;

    undo_killed_midway(store_.file(), sorted, 2); // the rename and one move taken back
    RunStore store(store_.file());
    const auto killed = store.list_runs(1).at(0);
    ASSERT_EQ(killed.undo_of, sorted);
    EXPECT_EQ(killed.state, RunState::Incomplete);
    // The killed undo's own dry run knows where its files are.
    const auto of_killed = plan_undo(store, killed.id);
    ASSERT_TRUE(of_killed.plan);
    for (const auto& kept : of_killed.plan->kept)
        EXPECT_EQ(kept.reason.find("neither place"), std::string::npos) << kept.path << ": " << kept.reason;
    EXPECT_FALSE(of_killed.plan->operations.empty()); // what it took back can be done again

    EXPECT_EQ(run_to_undo_next(store), sorted);
    EXPECT_EQ(run_to_undo_next(store, "sorting"), sorted);
    EXPECT_EQ(run_to_undo_next(store, "renaming"), renamed);
    const auto finishing = plan_undo(store, sorted);
    ASSERT_TRUE(finishing.plan) << finishing.refusal;
    EXPECT_TRUE(finishing.finishing);
    EXPECT_TRUE(finishing.plan->kept.empty())
        << finishing.plan->kept.front().path << ": " << finishing.plan->kept.front().reason;
    const auto finished = execute_undo(store, *finishing.plan);
    EXPECT_EQ(finished.result.failed + finished.result.skipped, 0u);
    EXPECT_EQ(test::snapshot(root_), before);
    EXPECT_EQ(run_to_undo_next(store), renamed);
    EXPECT_NE(plan_undo(store, sorted).refusal.find("undone already"), std::string::npos);
}

TEST_F(RunUndoTest, AKilledUndoAcrossVolumesIsFinishedAndAFileWholeUnderBothNamesLosesTheCopy) {
    const fs::path away = fs::path("/dev/shm") / ("tessaly-undo-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(away, ec);
    if (ec || platform::read_file_identity(away)->device == platform::read_file_identity(root_)->device)
        GTEST_SKIP() << "needs /dev/shm on another volume";
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ignore;
            fs::remove_all(p, ignore);
        }
    } cleanup{away};
    const test::Tree before = test::snapshot(root_);
    RunPlan plan;
    plan.tool = "sorting";
    for (const char* name : {"a.txt", "sub/b.jpg", "sub/c.jpg"}) {
        PlannedOperation move = planned(OperationKind::Move, name);
        move.target = u8(away / fs::path(name).filename());
        plan.operations.push_back(move);
    }
    run(plan);
    const auto sorted = *run_id_;
    undo_killed_midway(store_.file(), sorted, 1); // c.jpg copied back, newest first
    ASSERT_TRUE(fs::exists(root_ / "sub/c.jpg"));
    ASSERT_FALSE(fs::exists(away / "c.jpg"));
    // As if the kill came between the copy of b.jpg and the removal of what it was copied from.
    ASSERT_FALSE(common::copy_file_keep_times(away / "b.jpg", root_ / "sub/b.jpg"));

    RunStore store(store_.file());
    // The killed undo's own dry run finds c.jpg where it copied it, not "at neither place".
    const auto of_killed = plan_undo(store, store.list_runs(1).at(0).id);
    ASSERT_TRUE(of_killed.plan);
    EXPECT_EQ(reason_for(*of_killed.plan, at("sub/c.jpg")), "(not kept)");
    ASSERT_FALSE(of_killed.plan->operations.empty());
    EXPECT_EQ(of_killed.plan->operations[0].source, at("sub/c.jpg"));

    const auto finishing = plan_undo(store, sorted);
    ASSERT_TRUE(finishing.plan) << finishing.refusal;
    EXPECT_TRUE(finishing.plan->kept.empty())
        << finishing.plan->kept.front().path << ": " << finishing.plan->kept.front().reason;
    const auto finished = execute_undo(store, *finishing.plan);
    EXPECT_EQ(finished.result.failed + finished.result.skipped, 0u);
    EXPECT_EQ(test::snapshot(root_), before);
    EXPECT_TRUE(fs::is_empty(away));
}

TEST_F(RunUndoTest, AMoveKilledBetweenItsCopyAndTheRemovalOfItsSourceLosesTheCopyAtTheNextRun) {
    const fs::path away = fs::path("/dev/shm") / ("tessaly-killed-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(away, ec);
    if (ec || platform::read_file_identity(away)->device == platform::read_file_identity(root_)->device)
        GTEST_SKIP() << "needs /dev/shm on another volume";
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ignore;
            fs::remove_all(p, ignore);
        }
    } cleanup{away};
    dir_.write("data/other.txt", "other");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunStore store(store_.file());
        RunRecorder recorder(&store, "sorting", Json::object());
        std::vector<RecordedOperation> moves;
        for (const char* name : {"a.txt", "other.txt"}) {
            RecordedOperation move;
            move.kind = OperationKind::Move;
            move.source = at(name);
            move.target = u8(away / name);
            move.identity = platform::read_file_identity(root_ / name);
            moves.push_back(move);
        }
        recorder.announce(moves);
        // The copy of a.txt is whole and has its name; the kill comes before the source goes.
        if (common::copy_file_keep_times(root_ / "a.txt", away / "a.txt")) ::_exit(3);
        dir_.write("data/copy-of-other.txt", "other"); // same content, but no copy the run made
        if (common::copy_file_keep_times(root_ / "copy-of-other.txt", away / "other.txt")) ::_exit(3);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);

    RunStore store(store_.file());
    ASSERT_EQ(store.list_runs(1).at(0).state, RunState::Incomplete);
    const auto lines = remove_copies_left_by_killed_moves(store, "sorting");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u8(away / "a.txt")), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(away / "a.txt"));
    EXPECT_EQ(test::read_file(root_ / "a.txt"), "alpha");
    EXPECT_TRUE(fs::exists(away / "other.txt")); // its times differ: not the run's copy
    EXPECT_TRUE(remove_copies_left_by_killed_moves(store, "sorting").empty()); // said once
    EXPECT_TRUE(remove_copies_left_by_killed_moves(store, "renaming").empty());
}

} // namespace
} // namespace tessaly::runs
