#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "back_function/runs/run_plan.hpp"

namespace tessaly::runs {

class RunStore;

struct UndoPlanOptions {
    std::stop_token stop;                                   // looked at before each operation
    std::function<void(std::size_t, std::size_t)> progress; // operations looked at, and their number
};

// The undo of a run worked out, or why there is none.
struct UndoPlanResult {
    std::optional<RunPlan> plan; // tool "undo", settings {"undo_of", "tool"}; kept: what stays, and why
    std::string refusal;         // no plan: why ("no run 12 in the record", "run 12 was undone by run 15")
};

// Works out how to take run `run_id` back, newest operation first: only where a file is still as
// the run left it (same identity) and its former place is free; a file changed or gone since is
// left alone with the reason; folders the run created go again once empty; a permanent delete is
// listed as not undoable. A run stopped by a crash is taken back as far as it went: the file
// itself tells whether an operation written before it was done was done. Reads the file system
// only. Throws when the record cannot be read.
UndoPlanResult plan_undo(RunStore& store, std::int64_t run_id, const UndoPlanOptions& options = {});

} // namespace tessaly::runs
