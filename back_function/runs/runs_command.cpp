/*
 * Turns the arguments of the "runs" and "undo" commands into calls on the run store, the undo
 * planner and the undo's execution, and their results into text or JSON. Both commands read all
 * their arguments before they touch the store, so a bad one ends with exit code 2 and nothing
 * opened or changed. Listing is a single query; undoing picks a run, plans it, and then either
 * prints the plan or carries it out. Results go to `out`, while refusals, failures and problems of
 * the record go to `err`.
 */
#include "back_function/runs/runs_command.hpp"

#include <charconv>
#include <optional>

#include "back_function/common/paths.hpp"
#include "back_function/runs/run_report.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"

namespace tessaly::runs {
namespace {

// Accepts only a whole positive decimal number. std::from_chars skips no spaces and takes no plus
// sign, and the check of `end` refuses trailing text: "12" gives 12, while "12x", "+12", "0", "-3"
// and an empty text give none, as does a number too large for 64 bits.
std::optional<std::int64_t> parse_number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// Returns the exit code for a bad argument, so that a caller can report and leave in one
// statement.
int usage(std::ostream& err, const std::string& message) {
    err << "tessaly-cli: " << message << "\n\n" << runs_command_usage();
    return 2;
}

} // namespace

std::string runs_command_usage() {
    return R"(  tessaly-cli runs [--tool TOOL] [--limit N] [--json]
      Lists the recorded runs of sorting, renaming, automation, the desktop organizer, the
      Logs page's undo and of undo itself, newest first (20 unless --limit says otherwise):
      id, tool, start time, state and what was done.
  tessaly-cli undo [RUN_ID] [--dry-run] [--json]
      Takes a run back (default: the run of an undo that did not finish, else the newest run
      that is no undo and was not undone), newest operation first, only where a file is still as
      the run left it; nothing is replaced. An undo that was killed or stopped is finished by
      undoing its run again: files it took back already are passed over.
      With --dry-run it prints what it would do.
)";
}

void tell_record_problem(RunStore& store, std::ostream& err) {
    if (const auto problem = store.take_problem()) err << "tessaly-cli: " << *problem << "\n";
}

int run_runs_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     RunStore& store) {
    bool json = false;
    std::size_t limit = 20;
    std::optional<std::string> tool;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--limit" || a == "--tool") {
            if (i + 1 >= args.size()) return usage(err, a + " needs a value");
            // The next argument is taken as the value whatever it looks like, so "--tool --json"
            // asks for a tool named "--json". Advancing `i` here keeps the loop from reading the
            // value again as an option.
            const std::string& v = args[++i];
            if (a == "--tool") {
                tool = v;
                continue;
            }
            const auto n = parse_number(v);
            if (!n) return usage(err, "--limit needs a positive number");
            limit = static_cast<std::size_t>(*n);
        } else {
            return usage(err, "unexpected argument " + a);
        }
    }
    std::vector<RunSummary> runs;
    try {
        runs = store.list_runs(limit, tool);
    } catch (const std::exception& e) {
        err << "tessaly-cli: " << store.describe_failure(e) << "\n";
        return 1;
    }
    tell_record_problem(store, err);
    if (json) {
        // Made an array from the start, so that an empty record prints as an empty list and not as
        // null.
        config::Json list = config::Json::array();
        for (const auto& run : runs)
            list.push_back(run_json(run));
        out << config::json_text(list, 1) << "\n";
        return 0;
    }
    if (runs.empty()) out << "No runs recorded in " << common::to_utf8(store.file()) << "\n";
    for (const auto& run : runs)
        out << run_line(run) << "\n";
    return 0;
}

int run_undo_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     RunStore& store) {
    bool json = false, dry_run = false;
    std::optional<std::int64_t> id;
    for (const auto& a : args) {
        if (a == "--json")
            json = true;
        else if (a == "--dry-run")
            dry_run = true;
        else if (!a.starts_with("--") && !id) {
            // A single dash gets this far, so "-5" is refused as a run number. Once `id` is set, a
            // second number falls through to the unexpected argument below.
            id = parse_number(a);
            if (!id) return usage(err, "RUN_ID must be a run number, as tessaly-cli runs lists them");
        } else
            return usage(err, "unexpected argument " + a);
    }
    try {
        // An unfinished undo comes before the newest undoable run.
        if (!id) id = run_to_undo_next(store);
        if (!id) {
            err << "tessaly-cli: no run to undo\n";
            return 1;
        }
        const auto planned = plan_undo(store, *id);
        if (!planned.plan) {
            err << "tessaly-cli: cannot undo: " << planned.refusal << "\n";
            return 1;
        }
        const RunPlan& plan = *planned.plan;
        // Left out with --json, where `out` must hold one JSON value and nothing else.
        if (planned.finishing && !json)
            out << "An earlier undo of run " << *id << " did not finish; what it left is taken back now.\n";
        if (dry_run) {
            if (json)
                out << config::json_text(plan_json(plan), 1) << "\n";
            else
                for (const auto& line : plan_lines(plan))
                    out << line << "\n";
            // Files the plan leaves alone already mean exit code 1, as they would in the real
            // undo.
            return plan.kept.empty() ? 0 : 1;
        }
        // An undo that could not be recorded would be offered again, its files gone.
        if (const auto read_only = store.read_only_reason()) {
            err << "tessaly-cli: cannot undo: " << *read_only
                << "; the undo must be recorded there. --dry-run shows what it would do.\n";
            return 1;
        }
        const UndoExecution done = execute_undo(store, plan);
        if (json) {
            config::Json report = plan_json(plan, &done.result);
            // Null when the undo has no recorded run of its own.
            report["run"] = done.undo_run ? config::Json(*done.undo_run) : config::Json();
            out << config::json_text(report, 1) << "\n";
        } else {
            for (const auto& line : plan_lines(plan, &done.result))
                out << line << "\n";
            out << "Undo of run " << *id;
            if (done.undo_run) out << " recorded as run " << *done.undo_run;
            // Skipped and failed steps are added up: 1 skipped and 2 failed give "3 not done".
            // Files left alone were never steps of the plan, so they are counted apart.
            out << ": " << done.result.done << " done, " << done.result.skipped + done.result.failed
                << " not done, " << plan.kept.size() << " left alone\n";
        }
        tell_record_problem(store, err);
        return plan.kept.empty() && done.result.skipped == 0 && done.result.failed == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        err << "tessaly-cli: " << store.describe_failure(e) << "\n";
        return 1;
    }
}

} // namespace tessaly::runs
