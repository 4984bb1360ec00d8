/*
 * Executes an undo plan with a recorder attached, so that the undo becomes a recorded run linked
 * to the one it takes back.
 */
#include "back_function/runs/undo_run.hpp"

#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"

namespace tessaly::runs {

UndoExecution execute_undo(RunStore& store, const RunPlan& undo_plan, ExecutionOptions options) {
    std::optional<std::int64_t> undo_of;
    if (const auto it = undo_plan.settings.find("undo_of");
        it != undo_plan.settings.end() && it->is_number_integer())
        undo_of = it->get<std::int64_t>();
    RunRecorder recorder(&store, undo_plan.tool, undo_plan.settings, undo_of);
    options.recorder = &recorder;
    UndoExecution execution;
    execution.result = execute_plan(undo_plan, options);
    // Asked after `execute_plan`, because an undo that did nothing has no run number.
    execution.undo_run = recorder.run_id();
    execution.record_problem = recorder.problem();
    return execution;
}

} // namespace tessaly::runs
