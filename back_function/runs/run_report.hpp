#pragma once

#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_plan.hpp"
#include "back_function/runs/run_record.hpp"

namespace tessaly::runs {

// The running system's bin inside a sentence: "the trash", or "the Recycle Bin" on Windows.
std::string recycle_bin_text();

// Words for people: "move", "create folder", "put into the trash", ...
std::string action_words(OperationKind kind);

// A plan as lines: one per operation ("move  SOURCE -> DESTINATION  (group "Photos": ...)"), one
// per file that stays, the cautions, then the totals of what it would do. With a result, each
// operation says what became of it and the totals are what was done.
std::vector<std::string> plan_lines(const RunPlan& plan, const RunResult* result = nullptr);

// The same as one JSON object: tool, settings, operations, kept, cautions, totals.
config::Json plan_json(const RunPlan& plan, const RunResult* result = nullptr);

// "120 moved, 3 folders created, 2 failed": what a recorded run did.
std::string counts_text(const RunSummary& run);
// A local time as "YYYY-mm-dd HH:MM:SS".
std::string local_time_text(std::int64_t unix_ms);
// One line of `tessaly-cli runs`, and its JSON form.
std::string run_line(const RunSummary& run);
config::Json run_json(const RunSummary& run);

} // namespace tessaly::runs
