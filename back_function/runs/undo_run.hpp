#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_plan.hpp"

namespace tessaly::runs {

class RunStore;

struct UndoExecution {
    RunResult result;
    std::optional<std::int64_t> undo_run; // the run that the undo is, when it did anything and was recorded
    std::string record_problem;           // why the undo is not recorded; empty when it is
};

// Carries out an undo plan from plan_undo as a run of its own ("undo"), recorded as the undo of
// the run it takes back. `options.recorder` is set here.
UndoExecution execute_undo(RunStore& store, const RunPlan& undo_plan, ExecutionOptions options = {});

} // namespace tessaly::runs
