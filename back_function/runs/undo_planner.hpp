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
    bool finishing = false; // an earlier undo of the run did not finish; this plan takes back what it left
};

// Works out how to take run `run_id` back, newest operation first: only where a file is still as
// the run left it (same identity) and its former place is free; a file changed or gone since is
// left alone with the reason; folders the run created go again once empty; a permanent delete is
// listed as not undoable. A run stopped by a crash is taken back as far as it went: the file
// itself tells whether an operation written before it was done was done. An undo of the run that
// was killed or stopped is finished: files it took back are passed over, a file it copied back
// without removing the copy it came from loses that copy, and the rest is taken back. Reads the
// file system only. Throws when the record cannot be read.
UndoPlanResult plan_undo(RunStore& store, std::int64_t run_id, const UndoPlanOptions& options = {});

// The run `undo` takes back when none is named: the run of an undo that did not finish first,
// else the newest run that is no undo and was not undone (of `tool`, when given).
std::optional<std::int64_t> run_to_undo_next(RunStore& store,
                                             const std::optional<std::string>& tool = std::nullopt);

} // namespace tessaly::runs
