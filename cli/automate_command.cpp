/*
 * Carries out one "automate" call, from the arguments to an exit code. The arguments are parsed
 * first, then the settings file is found and read, and the folder's record in it yields the rules.
 * With those rules the command does one of three things: it explains a single file, prints a plan,
 * or runs a recorded pass. Refusals on the way to the rules return 2; a folder the pass may not
 * act on, a stopped pass or a failed action returns 1. The order of the checks decides which
 * message the user sees when several things are wrong.
 */
#include "cli/automate_command.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "back_function/automation/activity_log.hpp"
#include "back_function/automation/config.hpp"
#include "back_function/automation/pass_plan.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"
#include "back_function/config/settings_lookup.hpp"
#include "back_function/runs/run_report.hpp"
#include "back_function/runs/run_store.hpp"
#include "cli/explain_command.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::cli {

// One text serves three callers: --help prints it on standard output, a usage error prints it on
// standard error after its message, and subcommand_usage hands it out for "automate".
std::string automate_usage() {
    return R"(Usage: tessaly-cli automate FOLDER [--config FILE] [--dry-run] [--json]
       tessaly-cli automate [FOLDER] --explain FILE [--config FILE]

Runs one pass of a watched folder's rules from the automation settings, whether or not the
folder is switched on, and prints each action with its file, its outcome and its rule, then
the totals. Each file gets the first rule that matches it. The pass is recorded: "tessaly-cli
undo" takes it back.
  --config FILE   the automation settings (default: automation_config.json in the working
                  folder, else where the installed Tessaly keeps it, ~/.local/share/tessaly)
  --dry-run       print what the pass would do, file by file with the rule that would choose
                  it, and the totals; change nothing
  --json          with --dry-run: the same as one JSON object
  --explain FILE  print, rule by rule, which conditions FILE meets and why, and what the
                  pass would do with it; change nothing (FOLDER: the file's own folder)
Exit status: 0 when every action was done, 1 when one failed, 2 for a bad argument or settings
that cannot be used.
)";
}

namespace {

namespace fs = std::filesystem;
using config::Json;

// Returns the exit code 2 itself, so a caller can report and leave in one return statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "tessaly-cli: %s\n\n%s", message.c_str(), automate_usage().c_str());
    return 2;
}

// For arguments that were well formed but cannot be served, so the usage text is left out. The
// caller picks the code: 2 for a folder or settings that cannot be used, 1 when the pass itself is
// refused.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "tessaly-cli: %s\n", message.c_str());
    return code;
}

// The folder's entry as the page wrote it, else under the absolute form of what was typed.
const Json* folder_record(const Json& settings, const std::string& folder, std::string& listed) {
    std::error_code ec;
    // Normalizing works on the text alone and follows no symbolic links: "../in/./new" typed in
    // /home/u/docs becomes /home/u/in/new.
    fs::path absolute = fs::absolute(common::to_path(folder), ec).lexically_normal();
    // "dir/" normalizes to a path ending in a separator, which the page never stores.
    if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
    // What was typed is tried first, so an entry stored in just that form wins over its absolute
    // form. The form that matched goes out through "listed", because the plan and the pass must
    // name the folder as the settings do.
    for (const std::string& form : {folder, common::to_utf8(absolute)}) {
        if (const Json* record = automation::find_folder_record(settings, form)) {
            listed = form;
            return record;
        }
    }
    return nullptr;
}

// Both places that unpack this struct bind its members by position. Swapping two members of the
// same type, such as dry_run and json, would still compile and silently exchange their meaning.
struct AutomateArgs {
    std::optional<std::string> folder, config_file;
    bool dry_run = false, json = false;
    std::optional<std::string> explain;
};

// The command's arguments; an exit code when there is nothing more to do (--help, a usage error).
std::optional<int> parse_automate_args(const std::vector<std::string>& args, AutomateArgs& out) {
    auto& [folder, config_file, dry_run, json, explain] = out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Help ends the parsing where it stands: arguments after it are not looked at, while a
            // mistake before it has already been reported.
            std::fputs(automate_usage().c_str(), stdout);
            return 0;
        }
        if (a == "--dry-run" || a == "--json") {
            (a == "--json" ? json : dry_run) = true;
        } else if (a == "--explain") {
            // The next argument is taken as the value whatever it begins with, and stepping i past
            // it keeps it from being read again as an option or a folder. When the option is
            // repeated, the last value holds.
            if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error("--explain needs a FILE");
            explain = args[++i];
        } else if (a == "--config") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return usage_error("--config needs a value");
            config_file = args[++i];
        } else if (a.starts_with("--")) {
            return usage_error("unknown option " + a);
        } else if (!folder) {
            folder = a;
        } else {
            return usage_error("unexpected argument " + a);
        }
    }
    // No value means "go on". Which options exclude each other is for the caller to check, once
    // all of them are known.
    return std::nullopt;
}

// One pass over the watched folder, each action told as it ends, recorded as a run.
int run_automate_pass(const std::string& listed, const Json& rules, std::chrono::duration<double> unchanged) {
    automation::WorkerOptions options;
    options.runs = std::make_shared<runs::RunStore>(runs::RunStore::default_file());
    options.activity = std::make_shared<automation::ActivityLog>();
    // Kept apart because they weigh differently: a failure decides the exit code, while a waiting
    // file is only mentioned in the totals.
    std::size_t done = 0, failed = 0, waiting = 0;
    // Told on this thread as each action ends, so a large pass is not cut to the log's last entries.
    options.activity->set_listener([&](const automation::Activity& a) {
        if (a.waiting) {
            ++waiting;
            common::print_line(a.action + "  " + a.file + "  WAITING: " + a.outcome + "  (rule " +
                               std::to_string(a.rule) + ")");
            return;
        }
        (a.failed ? failed : done) += 1;
        common::print_line(a.action + "  " + a.file + (a.failed ? "  FAILED: " : "  -> ") + a.outcome +
                           "  (rule " + std::to_string(a.rule) + ")");
    });
    // The newest automation run before the pass, to tell afterwards whether this pass added one.
    // With 41 before and 42 after, run 42 is announced; with 41 both times nothing is.
    std::optional<std::int64_t> before;
    try {
        if (const auto last = options.runs->list_runs(1, "automation"); !last.empty())
            before = last.front().id;
    } catch (const std::exception&) {
        // The record's own problem is told once by the pass.
    }
    int code = 0;
    try {
        automation::run_pass(listed, rules, options, {}, unchanged);
    } catch (const std::exception& e) {
        // A stopped pass does not end the command here: the actions told before the exception stay
        // counted and their totals are still printed.
        std::fprintf(stderr, "tessaly-cli: the pass stopped: %s\n", e.what());
        code = 1;
    }
    // The listener holds references to the counters of this function, so it is taken off the
    // shared log before they go out of scope.
    options.activity->set_listener({});
    common::print_line("Automated: " + std::to_string(done) + " done, " + std::to_string(failed) + " failed" +
                       (waiting ? ", " + std::to_string(waiting) + " left for a later pass" : std::string()));
    // Goes to standard error, leaving standard output to the actions and totals. Failing to read
    // the record here does not change the exit code.
    try {
        if (const auto last = options.runs->list_runs(1, "automation");
            !last.empty() && (!before || last.front().id != *before))
            std::fprintf(stderr,
                         "tessaly-cli: recorded as run %lld; \"tessaly-cli undo %lld\" takes it back\n",
                         static_cast<long long>(last.front().id), static_cast<long long>(last.front().id));
    } catch (const std::exception&) {
    }
    return failed == 0 ? code : 1;
}

} // namespace

int run_automate_command(const std::vector<std::string>& args) {
    AutomateArgs parsed;
    if (const auto code = parse_automate_args(args, parsed)) return *code;
    auto& [folder, config_file, dry_run, json, explain] = parsed;
    // The file's own folder is the watched folder unless another is named.
    if (explain && !folder) folder = common::to_utf8(fs::absolute(common::to_path(*explain)).parent_path());
    if (!folder || folder->empty()) return usage_error("automate needs a FOLDER");
    // Checked before the --json rule, so "--explain F --json" is told about --explain and not that
    // --dry-run is lacking.
    if (explain && (dry_run || json)) return usage_error("--explain goes without --dry-run and --json");
    if (json && !dry_run) return usage_error("--json goes with --dry-run");
    std::error_code ec;
    if (!fs::is_directory(common::to_path(*folder), ec)) return fail(2, "'" + *folder + "' is not a folder");

    // The default places are searched in order, the working folder first. A file named with
    // --config is used or refused as it is, with no falling back to those places.
    if (!config_file) {
        const auto lookup = config::find_settings_file(
            automation::DEFAULT_CONFIG_FILE, {fs::current_path(ec), config::installed_settings_folder()});
        if (!lookup.found) return fail(2, "no automation settings found (" + lookup.places() + ")");
        config_file = common::to_utf8(*lookup.found);
    } else if (const auto refusal = config::settings_file_refusal(common::to_path(*config_file))) {
        // Compares the refusal's exact text to fit the grammar of the sentence, so a change of
        // that wording has to be made here too.
        return fail(2, *refusal == "was not found"
                           ? "the automation settings '" + *config_file + "' were not found"
                           : "the automation settings file '" + *config_file + "' " + *refusal);
    }
    // By now config_file is set on either path, so this holds for a file that was found as well as
    // for one that was named.
    if (const auto why = config::root_settings_refusal(common::to_path(*config_file).parent_path()))
        return fail(2, *why);
    // The command says itself what is wrong, so the file's own report is not wanted on top.
    config::SettingsFile file(*config_file, [](const std::string&) {});
    const auto settings = file.read();
    // Asked before the value is looked at, so that damaged settings are not reported as empty
    // ones.
    if (file.damaged()) return fail(2, "the automation settings cannot be read: " + file.error());
    if (!settings)
        return fail(2, "the automation settings '" + *config_file +
                           "' hold nothing (the file is empty or only white space)");
    if (settings->is_null())
        return fail(2, "the automation settings '" + *config_file +
                           "' hold null, not a list of watched folders");
    std::string listed;
    const Json* record = folder_record(*settings, *folder, listed);
    if (!record) return fail(2, "'" + *folder + "' is not a watched folder in " + *config_file);
    // Stands in when the record has no "rules" array, so such a folder gets a pass without rules
    // instead of an error. Otherwise the pointer leads into settings, which must outlive its use.
    static const Json no_rules = Json::array();
    const Json* rules = &no_rules;
    if (record->is_object())
        if (const auto it = record->find("rules"); it != record->end() && it->is_array()) rules = &*it;
    const Json* folder_settings = nullptr;
    if (record->is_object())
        if (const auto it = record->find("settings"); it != record->end()) folder_settings = &*it;
    const bool switched_on = folder_settings && automation::folder_enabled(*folder_settings);
    const auto unchanged = common::unchanged_time(folder_settings ? *folder_settings : Json::object());

    // The folder has served only to find the rules; the file is explained by them alone, and
    // nothing is recorded.
    if (explain) return explain_file(*rules, *explain);

    if (dry_run) {
        automation::PassPlanOptions plan_options;
        plan_options.unchanged = unchanged;
        auto plan = *automation::plan_pass(listed, *rules, plan_options);
        // Added before the output is chosen, so the JSON and the plain lines both carry it. A
        // folder without settings counts as switched off.
        if (!switched_on)
            plan.cautions.push_back("the folder is switched off: its passes do not run on their own");
        if (json)
            common::print_line(config::json_text(runs::plan_json(plan), 1));
        else
            for (const auto& line : runs::plan_lines(plan))
                common::print_line(line);
        return 0;
    }

    // The pass itself only logs the refusal; here it is the command's failure.
    if (const auto why = platform::acting_path_refusal(common::to_path(listed))) return fail(1, *why);
    return run_automate_pass(listed, *rules, unchanged);
}

} // namespace tessaly::cli
