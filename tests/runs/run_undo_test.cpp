// Executing a plan with its record, and taking the run back: the tree comes back as it was,
// files changed since are left alone with the reason, nothing is ever replaced.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "tests/runs/run_undo_fixture.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::runs {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;
using undo_test::RunUndoTest;
using undo_test::set_time;

// Compares snapshots from before the run and after its undo; the check in between that they differ
// proves that the run did change the tree.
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
    // The five operations come back reversed: rename 0, c.jpg 1, b.jpg 2, Sorted/Photos 3, Sorted
    // 4. The inner folder has to go before the outer one, which is not empty until then.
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
    // Once undone_by is set the run gives no second plan; taking the undo itself back goes by the
    // undo's own id.
    EXPECT_FALSE(plan_undo(store_, *run_id_).plan);
}

// Five operations at two per batch need three batches, the last with a single one, so the count of
// 5 would show an operation lost at a batch's edge.
TEST_F(RunUndoTest, WrittenAheadInSmallBatchesTheRecordIsTheSame) {
    const test::Tree before = test::snapshot(root_);
    run(sort_like_plan(), 2);
    EXPECT_EQ(store_.run(*run_id_)->count(OperationState::Done), 5u);
    undo(undo_plan(*run_id_));
    EXPECT_EQ(test::snapshot(root_), before);
}

// One way a file can change between the run and its undo. The reason is compared by its start
// only, so the planner may add details after it.
struct LaterChange {
    const char* name;
    std::function<void(const fs::path& root)> change;
    const char* left_alone; // relative path listed
    const char* reason;     // start of the reason
};

class FilesChangedAfterTheRun : public RunUndoTest, public ::testing::WithParamInterface<LaterChange> {};

// The change has to fall between the run and the planning, because it is the planner that compares
// the files with the record and notes why one is kept. In each case c.jpg is the file that stays,
// so b.jpg and a.txt must come back whatever the parameter.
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
    // The folder is listed at planning time already: c.jpg is kept, so Sorted/Photos cannot become
    // empty even after b.jpg has left it.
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
                        // The rename puts the new file over the old name in one step. Its text
                        // equals the old one, so comparing contents could not tell that this is
                        // another file.
                        fs::rename(r / "Sorted/c.new", r / "Sorted/Photos/c.jpg");
                    },
                    "Sorted/Photos/c.jpg", "another file has its name since the run"},
        LaterChange{"FormerPlaceTaken", [](const fs::path& r) { std::ofstream(r / "sub/c.jpg") << "new c"; },
                    "Sorted/Photos/c.jpg", "its former place"}),
    [](const auto& info) { return std::string(info.param.name); });

// With c.jpg gone, Sorted/Photos holds only b.jpg. The undo moves that one back first, which
// empties the folder, and so both Sorted/Photos and Sorted can be removed.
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
    // Written after the plan was made, so the plan still holds the move of c.jpg. Only a check
    // made while the undo runs can notice the newcomer.
    std::ofstream(root_ / "sub/c.jpg") << "arrived meanwhile";
    const auto undone = undo(plan);
    EXPECT_EQ(test::read_file(root_ / "sub/c.jpg"), "arrived meanwhile");
    EXPECT_EQ(test::read_file(root_ / "Sorted/Photos/c.jpg"), "charlie-jpeg");
    // Of the five planned steps the rename and the move of b.jpg remain possible. c.jpg stays in
    // Sorted/Photos, which keeps that folder and its parent from being empty.
    EXPECT_EQ(undone.result.skipped, 3u); // the move back and the two folders that are not empty
}

// One operation that cannot be taken back does not refuse the whole undo: it goes to the kept
// list, and the rename beside it is still reversed.
TEST_F(RunUndoTest, APermanentDeleteIsListedAsNotUndoableAndTheRestIsTakenBack) {
    RunPlan plan;
    plan.tool = "automation";
    plan.operations = {planned(OperationKind::Delete, "a.txt"),
                       planned(OperationKind::Rename, "sub/b.jpg", "sub/bee.jpg")};
    run(plan);
    EXPECT_FALSE(fs::exists(root_ / "a.txt"));
    const RunPlan undo = undo_plan(*run_id_);
    EXPECT_EQ(reason_for(undo, at("a.txt")), "deleted for good: cannot be undone");
    // The local plan named undo hides the fixture's method, hence this->.
    this->undo(undo);
    EXPECT_TRUE(fs::exists(root_ / "sub/b.jpg"));
}

TEST_F(RunUndoTest, AFileSentToTheRecycleBinIsPutBackAndTheBinForgetsIt) {
    RunPlan plan;
    plan.tool = "logs";
    plan.operations = {planned(OperationKind::Trash, "a.txt")};
    const auto result = run(plan);
    ASSERT_EQ(result.done, 1u);
    // The plan names no target for Trash; the place in the bin is known only from the outcome, and
    // the undo needs it to find the file again. make_preferred gives the path the platform's
    // separators before the texts are compared.
    EXPECT_EQ(result.outcomes[0].target, u8((dir_.path() / "bin/a.txt").make_preferred()));
    const test::Tree trashed = test::snapshot(root_);

    const auto undone = undo(undo_plan(*run_id_));
    EXPECT_EQ(undone.result.done, 1u);
    EXPECT_EQ(test::read_file(root_ / "a.txt"), "alpha");
    // Moving the file out is not enough: the bin must also be told, once, to drop its entry for
    // the path the file had there.
    ASSERT_EQ(bin_.forgotten.size(), 1u);
    EXPECT_EQ(bin_.forgotten[0], dir_.path() / "bin/a.txt");

    // Undoing the undo sends it to the bin again.
    undo(undo_plan(*undone.undo_run));
    EXPECT_EQ(test::snapshot(root_), trashed);
}

// An undo is recorded like a run, so its id can be planned and undone too. The second undo must
// end at the tree as it stood after the run, not before it.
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
    // Planned after the first run on purpose: a-renamed.txt exists only from then on, and planned
    // reads its identity at once.
    rename.operations = {planned(OperationKind::Rename, "a-renamed.txt", "a.txt")};
    run(rename);
    const auto second = *run_id_;
    EXPECT_EQ(store_.last_undoable_run(), second);
    EXPECT_EQ(store_.last_undoable_run("sorting"), first);
    undo(undo_plan(second));
    // By now the newest entry in the record is the undo of the second run. It is passed over, as
    // is the run it took back, which leaves the first.
    EXPECT_EQ(store_.last_undoable_run(), first);
    EXPECT_FALSE(store_.last_undoable_run("renaming"));
}

TEST_F(RunUndoTest, AMissingFormerFolderIsMadeAgainForTheFileToGoBackTo) {
    RunPlan plan;
    plan.tool = "sorting";
    plan.operations = {planned(OperationKind::Move, "sub/b.jpg", "b.jpg"),
                       planned(OperationKind::Move, "sub/c.jpg", "c.jpg")};
    run(plan);
    // Both moves have emptied sub, and fs::remove takes away a folder only when it is empty.
    fs::remove(root_ / "sub");
    const RunPlan undo = undo_plan(*run_id_);
    // The folder has to come ahead of the moves in the plan, or b.jpg and c.jpg would have no
    // place to go back to.
    EXPECT_EQ(undo.operations.front().kind, OperationKind::CreateFolder);
    this->undo(undo);
    EXPECT_EQ(test::read_file(root_ / "sub/b.jpg"), "bravo-jpeg");
    EXPECT_EQ(test::read_file(root_ / "sub/c.jpg"), "charlie-jpeg");
}

// Order decides here. The undo must first give x its name z back and only then turn y into x; the
// other way round, x would still be taken.
TEST_F(RunUndoTest, ARenameChainThatSwapsNamesComesBack) {
    // Within one folder x becomes y, then z takes the name x.
    dir_.write("data/x", "x");
    dir_.write("data/z", "z");
    const auto before = test::snapshot(root_);
    RunPlan plan;
    plan.tool = "renaming";
    plan.operations = {planned(OperationKind::Rename, "x", "y")};
    // The identity of z is read before the run, while the file still has that name; the target x
    // is free only once the first rename is done.
    plan.operations.push_back(planned(OperationKind::Rename, "z", "x"));
    plan.operations.back().expected = platform::read_file_identity(root_ / "z");
    run(plan);
    EXPECT_EQ(test::read_file(root_ / "x"), "z");
    const RunPlan undo = undo_plan(*run_id_);
    EXPECT_TRUE(undo.kept.empty()) << undo.kept.front().reason;
    this->undo(undo);
    EXPECT_EQ(test::snapshot(root_), before);
}

// Runs the executor without a recorder and checks each operation's own outcome: one that fails to
// go through does not keep the others from being tried.
TEST_F(RunUndoTest, TheExecutorCountsOnOrLeavesAFileWhoseTargetWasTakenAndSkipsAChangedFile) {
    dir_.write("data/dest/b.jpg", "already here");
    dir_.write("data/dest/b_1.jpg", "also here");
    RunPlan plan;
    plan.operations = {planned(OperationKind::Move, "sub/b.jpg", "dest/b.jpg"),
                       planned(OperationKind::Move, "sub/c.jpg", "dest/b.jpg"),
                       planned(OperationKind::Move, "a.txt", "dest/a.txt")};
    // Counting starts at 1 between the prefix and the suffix: b.jpg and b_1.jpg are taken, so the
    // file lands at b_2.jpg. The second move has no count_on and is left where it is when its name
    // is taken.
    plan.operations[0].count_on = CountOn{at("dest/b_"), ".jpg", 1};
    // Comes after planned has read the identity, so the file no longer matches what the plan
    // expects.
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
    // Called after an operation has its outcome, so the stop comes in with one done. It returns
    // true, so what ends the run is the token and not the observer's answer.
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
    // The four operations not reached are closed as Failed, leaving none Pending. Pending is what
    // a run leaves behind when its process dies, so the two endings can be told apart in the
    // record.
    EXPECT_EQ(recorded->count(OperationState::Failed), 4u);
}

} // namespace
} // namespace tessaly::runs
