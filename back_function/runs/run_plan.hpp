#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/operation.hpp"

namespace tessaly::runs {

// A file that a run leaves where it is, and why ("no group matches", "name taken at the destination").
struct KeptFile {
    std::string path;
    std::string reason;
};

// What a run will do, worked out before anything is done. A tool's planning function makes it;
// the preview shows it and the run executes it, so the two agree.
struct RunPlan {
    std::string tool;      // "sorting", "renaming", "automation", "desktop", "logs", "undo"
    config::Json settings; // what the run goes by: profile, folder, rule, the run undone
    std::vector<PlannedOperation> operations; // in the order they are done
    std::vector<KeptFile> kept;
    // Things the user should confirm before the run ("group \"All\" has no criteria and takes 2000 files").
    std::vector<std::string> cautions;
};

// The counts a preview shows above its list.
struct PlanTotals {
    std::map<OperationKind, std::size_t> by_kind;
    // Files acted on per group, rule or zone, and files kept per reason, in the order first met.
    std::vector<std::pair<std::string, std::size_t>> by_label;
    std::vector<std::pair<std::string, std::size_t>> kept_by_reason;
};

PlanTotals plan_totals(const RunPlan& plan);

// Whether the totals tell what a plan would do or what a run did.
enum class Tense { Planned, Done };

// One line per group of counts, for the preview and the command line: a plan's "Would create 3
// folders, move 120 files" and "12 files would stay (no group matches: 10, ...)", a run's "3
// folders created, 120 files moved" and "12 files stayed (...)".
std::vector<std::string> totals_lines(const PlanTotals& totals, Tense tense = Tense::Planned);

} // namespace tessaly::runs
