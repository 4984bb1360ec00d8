/*
 * Gives each test three small files of different ages under data/ and wraps recording, planning
 * and undoing, so that a test reads as run, undo_plan, undo. The steps share one store and one
 * bin, and run leaves the id that undo_plan is then given. Record and bin lie beside data/, not in
 * it, so a snapshot of root_ holds the user's files alone.
 */
#pragma once
// A small tree with a record of runs, a recycle bin and the steps of a run and its undo: shared by
// the undo's portable and POSIX-only tests.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::runs::undo_test {
using tessaly::test::u8;

inline void set_time(const std::filesystem::path& p, int days_ago) {
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() -
                                            std::chrono::hours(24 * days_ago) +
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

    // Reads the identity at the moment of the call, so the source must exist by then and a later
    // edit shows as a change since the plan. A folder still to be made has none; an empty `to`
    // leaves the target unset, as for Delete and Trash.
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
        plan.settings = config::Json{{"profile", "Photos"}};
        plan.operations = {planned(OperationKind::CreateFolder, "Sorted"),
                           planned(OperationKind::CreateFolder, "Sorted/Photos"),
                           planned(OperationKind::Move, "sub/b.jpg", "Sorted/Photos/b.jpg"),
                           planned(OperationKind::Move, "sub/c.jpg", "Sorted/Photos/c.jpg"),
                           planned(OperationKind::Rename, "a.txt", "a-renamed.txt")};
        return plan;
    }

    // Overwrites run_id_ each time: a test with two runs must copy the first id before the second
    // call.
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

    // A refusal fails the test but hands back an empty plan, as ASSERT cannot be used in a
    // function that returns a value.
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

    // Compares whole paths, so callers pass at(...), not a relative name.
    std::string reason_for(const RunPlan& plan, const std::string& path) const {
        for (const auto& kept : plan.kept)
            if (kept.path == path) return kept.reason;
        return "(not kept)";
    }

    // Must stay ahead of store_ and bin_, whose initialisers use its path; members are built in
    // the order they are declared.
    tessaly::test::TempDir dir_;
    std::filesystem::path root_;
    RunStore store_{dir_.path() / "state/operations.sqlite"};
    platform::fake::FakeRecycleBin bin_{dir_.path() / "bin"};
    std::optional<std::int64_t> run_id_;
};

} // namespace tessaly::runs::undo_test
