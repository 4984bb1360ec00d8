// Automation passes: a pass that changes files is one recorded run, and its undo gives the folder
// back byte for byte, listing a permanent delete as not undoable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    return Json{{"criteria", criteria}, {"Operation", operation}, {"Value", value}, {"Action", action},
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
    run_pass(test::u8(dir / "watched"), Json::array({rule("Extension", "equals", "pdf", "Move", destination)}), options);
    ASSERT_TRUE(fs::exists(dir / "watched/sorted/pdf/report0.pdf"));
    // A pass with nothing to do records nothing.
    run_pass(test::u8(dir / "watched"), Json::array({rule("Extension", "equals", "xyz", "Move", destination)}), options);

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
    run_pass(test::u8(dir / "watched"), Json::array({rule("Extension", "equals", "tmp", "Delete", nullptr)}), options);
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
    run_pass(test::u8(dir / "watched"), Json::array({rule("Extension", "equals", "pdf", "Move", test::u8(dir / "sorted"))}),
             options, {}, std::chrono::hours(1));
    EXPECT_TRUE(fs::exists(dir / "watched/fresh0.pdf"));
    EXPECT_TRUE(options.runs->list_runs(10).empty());
}

// A pass killed midway: every file it moved is in the record, and the undo gives the folder back.
TEST(AutomationRuns, AKilledPassLeavesARecordTheUndoReadsWhole) {
    test::TempDir dir;
    common::ConsoleCapture quiet;
    constexpr int kFiles = 3000; // several batches written ahead
    for (int i = 0; i < kFiles; ++i)
        dir.write("watched/f" + std::to_string(i) + ".dat", std::to_string(i));
    fs::create_directories(dir / "watched/sorted");
    const test::Tree before = test::snapshot(dir / "watched");
    const fs::path db = dir / "state/operations.sqlite";
    const Json rules = Json::array({rule("Extension", "equals", "dat", "Move", test::u8(dir / "watched/sorted"))});

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WorkerOptions options;
        options.runs = std::make_shared<runs::RunStore>(db);
        run_pass(test::u8(dir / "watched"), rules, options);
        ::_exit(0);
    }
    // Killed once half the files are moved, past the first batch written ahead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    const auto moved = [&] {
        return std::distance(fs::directory_iterator(dir / "watched/sorted"), fs::directory_iterator{});
    };
    while (moved() < 1500 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto done = moved();
    ASSERT_GT(done, 0);

    runs::RunStore store(db);
    const auto id = store.last_undoable_run("automation");
    ASSERT_TRUE(id);
    std::set<std::string> recorded;
    for (const auto& op : store.operations(*id))
        if (op.kind == runs::OperationKind::Move) recorded.insert(op.target);
    for (const auto& entry : fs::directory_iterator(dir / "watched/sorted"))
        EXPECT_TRUE(recorded.count(test::u8(entry.path()))) << entry.path() << " moved without a record";

    const auto undo = runs::plan_undo(store, *id);
    ASSERT_TRUE(undo.plan) << undo.refusal;
    EXPECT_EQ(runs::execute_undo(store, *undo.plan).result.failed, 0u);
    EXPECT_EQ(test::snapshot(dir / "watched"), before) << done << " files were moved when killed";
}

} // namespace
} // namespace tessaly::automation
