// Desktop organizer runs: the files a folder rule moves, and the folders it makes for them, are
// recorded, and the undo puts the desktop back as it was.
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/desktop/organize.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::desktop {
namespace {
namespace fs = std::filesystem;
using config::Json;

TEST(DesktopRuns, AFolderRuleRunIsRecordedAndItsUndoGivesTheDesktopBack) {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    dir.write("Desktop/a.png", "a");
    dir.write("Desktop/b.png", "b");
    dir.write("Desktop/c.txt", "c");
    const test::Tree before = test::snapshot(dir / "Desktop");

    runs::RunStore store(dir / "state/operations.sqlite");
    runs::RunRecorder recorder(&store, "desktop", Json::object());
    const auto outcomes = move_files_to_folder({dir / "Desktop/a.png", dir / "Desktop/b.png"},
                                               test::u8(dir / "Desktop/Pictures/2026"), {}, &recorder);
    recorder.finish();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].success && outcomes[1].success);
    ASSERT_TRUE(recorder.run_id()) << recorder.problem();
    const auto run = store.run(*recorder.run_id());
    EXPECT_EQ(run->count(runs::OperationKind::Move, runs::OperationState::Done), 2u);
    EXPECT_EQ(run->count(runs::OperationKind::CreateFolder, runs::OperationState::Done), 2u);

    const auto undo = runs::plan_undo(store, *recorder.run_id());
    ASSERT_TRUE(undo.plan) << undo.refusal;
    EXPECT_EQ(runs::execute_undo(store, *undo.plan).result.done, 4u); // two moves back, two folders gone
    EXPECT_EQ(test::snapshot(dir / "Desktop"), before);
}

} // namespace
} // namespace tessaly::desktop
