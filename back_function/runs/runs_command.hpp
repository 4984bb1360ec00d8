#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessaly::runs {

class RunStore;

// The usage text of the command-line "runs" and "undo" commands.
std::string runs_command_usage();

// `tessaly-cli runs [--tool TOOL] [--limit N] [--json]`: the recorded runs, newest first.
int run_runs_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     RunStore& store);

// `tessaly-cli undo [RUN_ID] [--dry-run] [--json]`: takes a run back (default: the newest run that
// is no undo and was not undone). Exit code 0 when everything of the run was taken back, 1 when
// something was left alone or the undo could not be made, 2 for a bad argument.
int run_undo_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     RunStore& store);

// Tells a problem of the record once, on `err`.
void tell_record_problem(RunStore& store, std::ostream& err);

} // namespace tessaly::runs
