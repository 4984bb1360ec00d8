// Executing a plan with its record, and taking the run back: the tree comes back as it was,
// files changed since are left alone with the reason, nothing is ever replaced.
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/common/file_ops.hpp"
#include "back_function/runs/killed_moves.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;

void set_time(const fs::path& p, int days_ago) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * days_ago) +
                               std::chrono::nanoseconds(123456789));
}

class RunUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path() / "data";
        dir_.write("data/a.txt", "alpha");
        dir_.write("data/sub/b.jpg", "bravo-jpeg");
        dir_.write("data/sub/c.jpg", "charlie-jpeg");
        set_time(root_ / "a.txt", 10);
        set_time(root_ / "sub/b.jpg", 20);
        set_time(root_ / "sub/c.jpg", 30);
    }

    std::string at(const std::string& relative) const { return u8(root_ / relative); }

    PlannedOperation planned(OperationKind kind, const std::string& from, const std::string& to = {}) const {
        PlannedOperation op;
        op.kind = kind;
        op.source = at(from);
        if (!to.empty()) op.target = at(to);
        if (kind != OperationKind::CreateFolder) op.expected = platform::read_file_identity(root_ / from);
        return op;
    }

    // A sorting-like run: a folder structure, two moves and a rename.
    RunPlan sort_like_plan() const {
        RunPlan plan;
        plan.tool = "sorting";
        plan.settings = Json{{"profile", "Photos"}};
        plan.operations = {planned(OperationKind::CreateFolder, "Sorted"),
                           planned(OperationKind::CreateFolder, "Sorted/Photos"),
                           planned(OperationKind::Move, "sub/b.jpg", "Sorted/Photos/b.jpg"),
                           planned(OperationKind::Move, "sub/c.jpg", "Sorted/Photos/c.jpg"),
                           planned(OperationKind::Rename, "a.txt", "a-renamed.txt")};
        return plan;
    }

    RunResult run(const RunPlan& plan, std::size_t batch = 256) {
        RunRecorder recorder(&store_, plan.tool, plan.settings);
        ExecutionOptions options;
        options.recorder = &recorder;
        options.recycle_bin = &bin_;
        options.batch = batch;
        auto result = execute_plan(plan, options);
        run_id_ = recorder.run_id();
        EXPECT_TRUE(run_id_) << recorder.problem();
        return result;
    }

    RunPlan undo_plan(std::int64_t id) {
        const auto planned_undo = plan_undo(store_, id);
        EXPECT_TRUE(planned_undo.plan) << planned_undo.refusal;
        return planned_undo.plan.value_or(RunPlan{});
    }

    UndoExecution undo(const RunPlan& plan) {
        ExecutionOptions options;
        options.recycle_bin = &bin_;
        return execute_undo(store_, plan, options);
    }

    std::string reason_for(const RunPlan& plan, const std::string& path) const {
        for (const auto& kept : plan.kept)
            if (kept.path == path) return kept.reason;
        return "(not kept)";
    }

    test::TempDir dir_;
    fs::path root_;
    RunStore store_{dir_.path() / "state/operations.sqlite"};
    platform::fake::FakeRecycleBin bin_{dir_.path() / "bin"};
    std::optional<std::int64_t> run_id_;
};

TEST_F(RunUndoTest, ARunAndItsUndoGiveTheTreeBackByteForByte) {
    const test::Tree before = test::snapshot(root_);
    const auto result = run(sort_like_plan());
    EXPECT_EQ(result.done, 5u);
    EXPECT_TRUE(fs::exists(root_ / "Sorted/Photos/b.jpg"));
    EXPECT_NE(test::snapshot(root_), before);

    const RunPlan plan = undo_plan(*run_id_);
    EXPECT_TRUE(plan.kept.empty());
    // Newest first: the rename, the moves, then the folders, innermost first.
    ASSERT_EQ(plan.operations.size(), 5u);
    EXPECT_EQ(plan.operations[0].kind, OperationKind::Rename);
    EXPECT_EQ(plan.operations[3].source, at("Sorted/Photos"));
    EXPECT_EQ(plan.operations[4].kind, OperationKind::RemoveFolder);
    const auto undone = undo(plan);
    EXPECT_EQ(undone.result.done, 5u);
    EXPECT_EQ(test::snapshot(root_), before);

    // The undo is a run of its own, and the run counts as undone.
    ASSERT_TRUE(undone.undo_run);
    const auto original = store_.run(*run_id_);
    EXPECT_EQ(original->undone_by, undone.undo_run);
    EXPECT_EQ(store_.run(*undone.undo_run)->undo_of, run_id_);
    EXPECT_EQ(store_.run(*undone.undo_run)->tool, "undo");
    EXPECT_FALSE(plan_undo(store_, *run_id_).plan);
}

TEST_F(RunUndoTest, WrittenAheadInSmallBatchesTheRecordIsTheSame) {
    const test::Tree before = test::snapshot(root_);
    run(sort_like_plan(), 2);
    EXPECT_EQ(store_.run(*run_id_)->count(OperationState::Done), 5u);
    undo(undo_plan(*run_id_));
    EXPECT_EQ(test::snapshot(root_), before);
}

struct LaterChange {
    const char* name;
    std::function<void(const fs::path& root)> change;
    const char* left_alone; // relative path listed
    const char* reason;     // start of the reason
};

class FilesChangedAfterTheRun : public RunUndoTest, public ::testing::WithParamInterface<LaterChange> {};

TEST_P(FilesChangedAfterTheRun, AreLeftAloneWithTheReasonWhileTheRestComesBack) {
    run(sort_like_plan());
    GetParam().change(root_);
    const RunPlan plan = undo_plan(*run_id_);
    EXPECT_TRUE(reason_for(plan, at(GetParam().left_alone)).starts_with(GetParam().reason))
        << reason_for(plan, at(GetParam().left_alone));
    const auto after_change = test::snapshot(root_);
    undo(plan);
    // The other move and the rename are taken back; the folder that still holds a file stays.
    EXPECT_EQ(test::read_file(root_ / "sub/b.jpg"), "bravo-jpeg");
    EXPECT_TRUE(fs::exists(root_ / "a.txt"));
    EXPECT_TRUE(fs::is_directory(root_ / "Sorted/Photos"));
    EXPECT_TRUE(reason_for(plan, at("Sorted/Photos")).starts_with("folder made by the run, not empty"));
}

INSTANTIATE_TEST_SUITE_P(
    Undo, FilesChangedAfterTheRun,
    ::testing::Values(
        LaterChange{"Edited",
                    [](const fs::path& r) { std::ofstream(r / "Sorted/Photos/c.jpg", std::ios::app) << "!"; },
                    "Sorted/Photos/c.jpg", "changed since the run"},
        LaterChange{"Replaced",
                    [](const fs::path& r) {
                        // Made before the old one goes, so it cannot get the old one's inode.
                        std::ofstream(r / "Sorted/c.new") << "charlie-jpeg";
                        fs::rename(r / "Sorted/c.new", r / "Sorted/Photos/c.jpg");
                    },
                    "Sorted/Photos/c.jpg", "another file has its name since the run"},
        LaterChange{"FormerPlaceTaken",
                    [](const fs::path& r) { std::ofstream(r / "sub/c.jpg") << "new c"; },
                    "Sorted/Photos/c.jpg", "its former place"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunUndoTest, AFileGoneSinceTheRunIsListedAndTheEmptyFolderGoes) {
    run(sort_like_plan());
    fs::remove(root_ / "Sorted/Photos/c.jpg");
    const RunPlan plan = undo_plan(*run_id_);
    EXPECT_EQ(reason_for(plan, at("Sorted/Photos/c.jpg")), "gone since the run");
    undo(plan);
    EXPECT_FALSE(fs::exists(root_ / "Sorted"));
    EXPECT_TRUE(fs::exists(root_ / "sub/b.jpg"));
}

TEST_F(RunUndoTest, NothingIsReplacedWhenTheFormerPlaceIsTakenAtTheMomentOfTheUndo) {
    run(sort_like_plan());
    const RunPlan plan = undo_plan(*run_id_);
    std::ofstream(root_ / "sub/c.jpg") << "arrived meanwhile";
    const auto undone = undo(plan);
    EXPECT_EQ(test::read_file(root_ / "sub/c.jpg"), "arrived meanwhile");
    EXPECT_EQ(test::read_file(root_ / "Sorted/Photos/c.jpg"), "charlie-jpeg");
    EXPECT_EQ(undone.result.skipped, 3u); // the move back and the two folders that are not empty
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
        options.observer = [n = 0, done_before_kill](const PlannedOperation&, const OperationOutcome&) mutable {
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
    EXPECT_TRUE(finishing.plan->kept.empty()) << finishing.plan->kept.front().path << ": " << finishing.plan->kept.front().reason;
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
    EXPECT_TRUE(finishing.plan->kept.empty()) << finishing.plan->kept.front().path << ": " << finishing.plan->kept.front().reason;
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

TEST_F(RunUndoTest, APermanentDeleteIsListedAsNotUndoableAndTheRestIsTakenBack) {
    RunPlan plan;
    plan.tool = "automation";
    plan.operations = {planned(OperationKind::Delete, "a.txt"),
                       planned(OperationKind::Rename, "sub/b.jpg", "sub/bee.jpg")};
    run(plan);
    EXPECT_FALSE(fs::exists(root_ / "a.txt"));
    const RunPlan undo = undo_plan(*run_id_);
    EXPECT_EQ(reason_for(undo, at("a.txt")), "deleted for good: cannot be undone");
    this->undo(undo);
    EXPECT_TRUE(fs::exists(root_ / "sub/b.jpg"));
}

TEST_F(RunUndoTest, AFileSentToTheRecycleBinIsPutBackAndTheBinForgetsIt) {
    RunPlan plan;
    plan.tool = "logs";
    plan.operations = {planned(OperationKind::Trash, "a.txt")};
    const auto result = run(plan);
    ASSERT_EQ(result.done, 1u);
    EXPECT_EQ(result.outcomes[0].target, u8(dir_.path() / "bin/a.txt"));
    const test::Tree trashed = test::snapshot(root_);

    const auto undone = undo(undo_plan(*run_id_));
    EXPECT_EQ(undone.result.done, 1u);
    EXPECT_EQ(test::read_file(root_ / "a.txt"), "alpha");
    ASSERT_EQ(bin_.forgotten.size(), 1u);
    EXPECT_EQ(bin_.forgotten[0], dir_.path() / "bin/a.txt");

    // Undoing the undo sends it to the bin again.
    undo(undo_plan(*undone.undo_run));
    EXPECT_EQ(test::snapshot(root_), trashed);
}

TEST_F(RunUndoTest, UndoingAnUndoDoesTheRunAgain) {
    run(sort_like_plan());
    const auto after_run = test::snapshot(root_);
    const auto undone = undo(undo_plan(*run_id_));
    const auto redone = undo(undo_plan(*undone.undo_run));
    EXPECT_EQ(redone.result.failed + redone.result.skipped, 0u);
    EXPECT_EQ(test::snapshot(root_), after_run);
}

TEST_F(RunUndoTest, TheLastRunToUndoIsTheNewestThatIsNoUndoAndWasNotUndone) {
    run(sort_like_plan());
    const auto first = *run_id_;
    RunPlan rename;
    rename.tool = "renaming";
    rename.operations = {planned(OperationKind::Rename, "a-renamed.txt", "a.txt")};
    run(rename);
    const auto second = *run_id_;
    EXPECT_EQ(store_.last_undoable_run(), second);
    EXPECT_EQ(store_.last_undoable_run("sorting"), first);
    undo(undo_plan(second));
    EXPECT_EQ(store_.last_undoable_run(), first);
    EXPECT_FALSE(store_.last_undoable_run("renaming"));
}

TEST_F(RunUndoTest, AMissingFormerFolderIsMadeAgainForTheFileToGoBackTo) {
    RunPlan plan;
    plan.tool = "sorting";
    plan.operations = {planned(OperationKind::Move, "sub/b.jpg", "b.jpg"),
                       planned(OperationKind::Move, "sub/c.jpg", "c.jpg")};
    run(plan);
    fs::remove(root_ / "sub");
    const RunPlan undo = undo_plan(*run_id_);
    EXPECT_EQ(undo.operations.front().kind, OperationKind::CreateFolder);
    this->undo(undo);
    EXPECT_EQ(test::read_file(root_ / "sub/b.jpg"), "bravo-jpeg");
    EXPECT_EQ(test::read_file(root_ / "sub/c.jpg"), "charlie-jpeg");
}

TEST_F(RunUndoTest, ARenameChainThatSwapsNamesComesBack) {
    // Within one folder x becomes y, then z takes the name x.
    dir_.write("data/x", "x");
    dir_.write("data/z", "z");
    const auto before = test::snapshot(root_);
    RunPlan plan;
    plan.tool = "renaming";
    plan.operations = {planned(OperationKind::Rename, "x", "y")};
    plan.operations.push_back(planned(OperationKind::Rename, "z", "x"));
    plan.operations.back().expected = platform::read_file_identity(root_ / "z");
    run(plan);
    EXPECT_EQ(test::read_file(root_ / "x"), "z");
    const RunPlan undo = undo_plan(*run_id_);
    EXPECT_TRUE(undo.kept.empty()) << undo.kept.front().reason;
    this->undo(undo);
    EXPECT_EQ(test::snapshot(root_), before);
}

TEST_F(RunUndoTest, TheExecutorCountsOnOrLeavesAFileWhoseTargetWasTakenAndSkipsAChangedFile) {
    dir_.write("data/dest/b.jpg", "already here");
    dir_.write("data/dest/b_1.jpg", "also here");
    RunPlan plan;
    plan.operations = {planned(OperationKind::Move, "sub/b.jpg", "dest/b.jpg"),
                       planned(OperationKind::Move, "sub/c.jpg", "dest/b.jpg"),
                       planned(OperationKind::Move, "a.txt", "dest/a.txt")};
    plan.operations[0].count_on = CountOn{at("dest/b_"), ".jpg", 1};
    std::ofstream(root_ / "a.txt", std::ios::app) << " changed after the plan";
    const auto result = execute_plan(plan, ExecutionOptions{});
    EXPECT_EQ(result.outcomes[0].status, OperationOutcome::Status::Done);
    EXPECT_EQ(result.outcomes[0].target, at("dest/b_2.jpg"));
    EXPECT_EQ(result.outcomes[1].detail, "the name is taken at the destination");
    EXPECT_EQ(result.outcomes[2].detail, "changed since the plan was made");
    EXPECT_EQ(test::read_file(root_ / "dest/b.jpg"), "already here");
    EXPECT_TRUE(fs::exists(root_ / "a.txt"));
}

TEST_F(RunUndoTest, AStopEndsTheRunBetweenOperationsAndTheRecordSaysStopped) {
    std::stop_source stop;
    RunRecorder recorder(&store_, "sorting", Json::object());
    ExecutionOptions options;
    options.recorder = &recorder;
    options.stop = stop.get_token();
    options.observer = [&](const PlannedOperation&, const OperationOutcome&) {
        stop.request_stop();
        return true;
    };
    const auto result = execute_plan(sort_like_plan(), options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.done, 1u);
    const auto recorded = store_.run(*recorder.run_id());
    EXPECT_EQ(recorded->state, RunState::Stopped);
    EXPECT_EQ(recorded->count(OperationState::Pending), 0u);
    EXPECT_EQ(recorded->count(OperationState::Failed), 4u);
}

} // namespace
} // namespace tessaly::runs
