// Renaming runs: every rename is recorded, and the undo gives the folder back byte for byte,
// leaving alone a file edited since and never taking a name that is now someone else's.
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::renaming {
namespace {
namespace fs = std::filesystem;
using config::Json;

// Six files with known contents in "src", and the record beside them in "state", so that a
// snapshot of "src" never takes in the record itself.
class RenamingRuns : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 6; ++i)
            dir_.write("src/file" + std::to_string(i) + ".txt", "content " + std::to_string(i));
        // Each file gets its own modification time, from 1 to 6 days ago, so none of them share
        // one. Which file gets which day depends on the directory order, so tests must not count
        // on it.
        int day = 1;
        for (const auto& entry : fs::directory_iterator(dir_ / "src"))
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(24 * day++));
    }

    // Renames every file to "renamed_<n>.txt" (the counter parts), recorded.
    std::int64_t rename_all() {
        runs::RunRecorder recorder(&store_, "renaming", Json{{"folder", test::u8(dir_ / "src")}});
        RenameOptions options;
        options.recorder = &recorder;
        // The one rule is a fixed text, so all six files ask for the same name and the engine has
        // to keep them apart. This also makes the undo give back six different names from nearly
        // equal ones.
        const Json rules =
            Json::parse(R"([{"data_type": "Text", "display_text": "renamed", "separator": ""}])");
        const auto summary = run_template_renaming(
            test::u8(dir_ / "src"), rules, [](const std::string&) {}, options);
        recorder.finish();
        EXPECT_EQ(summary.renamed, 6);
        EXPECT_TRUE(recorder.run_id()) << recorder.problem();
        // The 0 stands for "no run": the expectation above has already failed by then, and the
        // test can go on without reading an empty optional.
        return recorder.run_id().value_or(0);
    }

    // Planning and executing are separate steps: the plan is made from the record, and a run that
    // cannot be undone comes back without a plan but with a refusal.
    runs::UndoExecution undo(std::int64_t run) {
        const auto planned = runs::plan_undo(store_, run);
        EXPECT_TRUE(planned.plan) << planned.refusal;
        return runs::execute_undo(store_, *planned.plan);
    }

    test::TempDir dir_;
    runs::RunStore store_{dir_ / "state/operations.sqlite"};
    common::ConsoleCapture console_;
};

TEST_F(RenamingRuns, RenameThenUndoGivesTheFolderBackByteForByte) {
    // Taken before the renaming, as the undone folder is compared with it as a whole.
    const test::Tree before = test::snapshot(dir_ / "src");
    const auto run = rename_all();
    EXPECT_TRUE(fs::exists(dir_ / "src/renamed.txt"));
    const auto recorded = store_.run(run);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->count(runs::OperationKind::Rename, runs::OperationState::Done), 6u);

    const auto execution = undo(run);
    EXPECT_EQ(execution.result.done, 6u);
    EXPECT_EQ(test::snapshot(dir_ / "src"), before);
}

TEST_F(RenamingRuns, AFileEditedOrANameTakenSinceIsLeftAloneWithItsReason) {
    const auto run = rename_all();
    // One renamed file edited, and another program took a former name back.
    const auto operations = store_.operations(run);
    // An assertion, since the lines below index the first two operations.
    ASSERT_EQ(operations.size(), 6u);
    const fs::path edited = common::to_path(operations[0].target);
    dir_.write(fs::relative(edited, dir_.path()).string(), "edited since");
    const fs::path moved = common::to_path(operations[1].target);
    // The former name is free after the renaming, so writing there creates a new file and
    // overwrites nothing.
    const fs::path former = common::to_path(operations[1].source);
    dir_.write(fs::relative(former, dir_.path()).string(), "a new file by the old name");

    const auto planned = runs::plan_undo(store_, run);
    ASSERT_TRUE(planned.plan);
    std::map<std::string, std::string> kept;
    for (const auto& k : planned.plan->kept)
        kept[k.path] = k.reason;
    // Checked before the lookups below, because operator[] on a map adds an empty entry for a
    // missing key and would change the size.
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[test::u8(edited)], "changed since the run");
    // The file is listed under its present name, not the former one it could not return to. A
    // missing entry would read as an empty reason and fail here.
    EXPECT_FALSE(kept[test::u8(moved)].empty());

    const auto execution = runs::execute_undo(store_, *planned.plan);
    // Six renames less the two kept leave four to undo.
    EXPECT_EQ(execution.result.done, 4u);
    EXPECT_EQ(test::read_file(edited), "edited since");
    EXPECT_EQ(test::read_file(former), "a new file by the old name"); // nothing replaced
    EXPECT_TRUE(fs::exists(moved));
}

} // namespace
} // namespace tessaly::renaming
