// An automation pass killed midway (fork, SIGKILL): every file it moved is in the record.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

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
    const Json rules = Json::array({Json{{"criteria", "Extension"},
                                         {"Operation", "equals"},
                                         {"Value", "dat"},
                                         {"Action", "Move"},
                                         {"Details", test::u8(dir / "watched/sorted")}}});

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
