// Automation passes: a pass that changes files is one recorded run, and its undo gives the folder
// back byte for byte, listing a permanent delete as not undoable.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "tests/runs/tree_snapshot.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using config::Json;

Json rule(const char* criteria, const char* operation, const char* value, const char* action, Json details) {
    return Json{{"criteria", criteria},
                {"Operation", operation},
                {"Value", value},
                {"Action", action},
                {"Details", std::move(details)}};
}

TEST(AutomationRuns, APassIsOneRunAndItsUndoGivesTheFolderBack) {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    for (int i = 0; i < 4; ++i)
        dir.write("watched/report" + std::to_string(i) + ".pdf", "pdf " + std::to_string(i));
    dir.write("watched/notes.txt", "kept");
    const test::Tree before = test::snapshot(dir / "watched");

    WorkerOptions options;
    options.runs = std::make_shared<runs::RunStore>(dir / "state/operations.sqlite");
    const std::string destination = test::u8(dir / "watched/sorted/pdf");
    run_pass(test::u8(dir / "watched"),
             Json::array({rule("Extension", "equals", "pdf", "Move", destination)}), options);
    ASSERT_TRUE(fs::exists(dir / "watched/sorted/pdf/report0.pdf"));
    // A pass with nothing to do records nothing.
    run_pass(test::u8(dir / "watched"),
             Json::array({rule("Extension", "equals", "xyz", "Move", destination)}), options);

    const auto listed = options.runs->list_runs(10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].tool, "automation");
    EXPECT_EQ(listed[0].count(runs::OperationKind::Move, runs::OperationState::Done), 4u);
    EXPECT_EQ(listed[0].count(runs::OperationKind::CreateFolder, runs::OperationState::Done), 2u);

    const auto undo = runs::plan_undo(*options.runs, listed[0].id);
    ASSERT_TRUE(undo.plan) << undo.refusal;
    EXPECT_EQ(runs::execute_undo(*options.runs, *undo.plan).result.failed, 0u);
    EXPECT_EQ(test::snapshot(dir / "watched"), before); // the folders it made are gone again
}

TEST(AutomationRuns, ADeleteIsRecordedAndListedAsNotUndoable) {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    dir.write("watched/old.tmp", "scratch");
    WorkerOptions options;
    options.runs = std::make_shared<runs::RunStore>(dir / "state/operations.sqlite");
    run_pass(test::u8(dir / "watched"), Json::array({rule("Extension", "equals", "tmp", "Delete", nullptr)}),
             options);
    ASSERT_FALSE(fs::exists(dir / "watched/old.tmp"));
    const auto id = options.runs->last_undoable_run("automation");
    ASSERT_TRUE(id);
    const auto undo = runs::plan_undo(*options.runs, *id);
    ASSERT_TRUE(undo.plan);
    EXPECT_TRUE(undo.plan->operations.empty());
    ASSERT_EQ(undo.plan->kept.size(), 1u);
    EXPECT_EQ(undo.plan->kept[0].reason, "deleted for good: cannot be undone");
}

TEST(AutomationRuns, FilesForeseenButLeftAloneLeaveNoRun) {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    // Just written: each is foreseen and written ahead, then left for a later pass.
    for (int i = 0; i < 3; ++i)
        dir.write("watched/fresh" + std::to_string(i) + ".pdf", "pdf");
    fs::create_directories(dir / "sorted");
    WorkerOptions options;
    options.runs = std::make_shared<runs::RunStore>(dir / "state/operations.sqlite");
    run_pass(test::u8(dir / "watched"),
             Json::array({rule("Extension", "equals", "pdf", "Move", test::u8(dir / "sorted"))}), options, {},
             std::chrono::hours(1));
    EXPECT_TRUE(fs::exists(dir / "watched/fresh0.pdf"));
    EXPECT_TRUE(options.runs->list_runs(10).empty());
}

} // namespace
} // namespace tessaly::automation
