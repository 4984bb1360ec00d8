// tessaly-cli: Tessaly's tools from the command line, for scripting and for checking the engines
// from outside the window program.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/config/settings_lookup.hpp"
#include "back_function/history/history_command.hpp"
#include "back_function/media/isolated_tracks.hpp"
#include "back_function/media/probe_protocol.hpp"
#include "back_function/renaming/rename_command.hpp"
#include "back_function/renaming/renaming_profiles.hpp"
#include "back_function/runs/killed_moves.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_report.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/runs_command.hpp"
#include "back_function/sorting/file_info.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "back_function/sorting/sorting_plan.hpp"
#include "back_function/sorting/sorting_profiles.hpp"
#include "cli/automate_command.hpp"
#include "cli/command_help.hpp"
#include "cli/journal_command.hpp"
#include "cli/vips_command.hpp"
#include "platform/child_process.hpp"
#include "platform/executable.hpp"

namespace {

namespace fs = std::filesystem;
using tessaly::config::Json;
namespace sorting = tessaly::sorting;

// Printed whole by --help and after every usage error. The dispatch at the end of main does not
// read this text, so a new command needs an entry in both places.
constexpr std::string_view USAGE = R"(Usage: tessaly-cli COMMAND [ARGUMENT]...
Tessaly's tools from the command line: file property records, sorting, renaming, automated
folders, the file activity journal and its history, and the record of runs with their undo.

Commands:
  tessaly-cli info PATH...
      Prints the file property record of each file (a folder: every file under it) as one
      JSON object per line.
  tessaly-cli sort SOURCE --profile NAME [--profiles FILE] [--root DIR] [--dry-run] [--json]
      Sorts the files under SOURCE into the folder structure and groups of a sorting profile;
      --dry-run prints what it would do, --json as one JSON object.
  tessaly-cli rename DIR (--profile NAME [--profiles FILE] | --template JSON) [--type EXT] [--dry-run]
      Renames every file directly inside DIR by a template of fields.
  tessaly-cli automate FOLDER [--config FILE] [--dry-run] [--json]
      Runs one pass of a watched folder's rules from the automation settings.
  tessaly-cli journal [--socket PATH]
      Prints every file event this user may see as one JSON object per line, until interrupted.
  tessaly-cli history [--since TIME] [--until TIME] [--kind KIND] [--path TEXT] [--json] [--limit N] [--file DB]
      Prints the lasting history of file activity that the window program records.
  tessaly-cli runs [--tool TOOL] [--limit N] [--json]
      Lists the recorded runs of every tool, newest first.
  tessaly-cli undo [RUN_ID] [--dry-run] [--json]
      Takes a recorded run back (default: the last one), only where files are still as the
      run left them.
  tessaly-cli vips (versions FILE [--json] | restore FILE --version TIMESTAMP [--dry-run] | prune [--dry-run] | verify)
      Lists the versions of the VIP files, puts one back, prunes by the retention plan, verifies the copies.
  tessaly-cli --version
  tessaly-cli --help

"tessaly-cli COMMAND --help" (or "tessaly-cli help COMMAND") tells more about each command.
)";
// For a wrong command line: the message and the whole usage go to standard error, which keeps them
// out of output that a script reads. The length is passed along with the pointer because a
// string_view does not promise a terminating zero.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "tessaly-cli: %s\n\n%.*s", message.c_str(), static_cast<int>(USAGE.size()),
                 USAGE.data());
    return 2;
}

// For failures where repeating the usage would not help. It hands the code back, so that a caller
// can report and leave in one return statement.
int fail_with(int code, const std::string& message) {
    std::fprintf(stderr, "tessaly-cli: %s\n", message.c_str());
    return code;
}

// Status 2 as for a wrong command line: sort uses it when the source, the profile file or the
// profile cannot be used. A refused sorting or a failed file gives 1 instead.
int fail(const std::string& message) {
    return fail_with(2, message);
}

// A JSON string; bytes that are not valid UTF-8 (file names may hold any bytes) become \udcXX.
void append_string(std::string& out, std::string_view s) {
    out.push_back('"');
    // Each turn takes one plain run, one escaped character or one whole UTF-8 sequence and moves i
    // past it, so the loop always advances.
    for (std::size_t i = 0; i < s.size();) {
        // Plain ASCII runs go in whole.
        std::size_t run = i;
        while (run < s.size()) {
            const auto c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++run;
        }
        // An empty run means that the byte at i needs a closer look. Otherwise the next turn
        // starts at the byte that ended the run, or the loop ends with the string.
        if (run > i) {
            out.append(s.substr(i, run - i));
            i = run;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            // The lead byte gives the length of the sequence: 110xxxxx means 2, 1110xxxx 3,
            // 11110xxx 4, and anything else 0, such as a continuation byte with no lead before it.
            // For the bytes C3 A9, C3 >> 5 is 6, so the length is 2; A9 >> 6 is 2, so the second
            // byte fits and both are copied as they are.
            const std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
            // The length is held against the end of the string first, so a sequence cut off at the
            // end counts as invalid and the loop below does not read past it.
            bool valid = len != 0 && i + len <= s.size();
            for (std::size_t k = 1; valid && k < len; ++k)
                valid = (static_cast<unsigned char>(s[i + k]) >> 6) == 0x2;
            if (valid) {
                out.append(s.substr(i, len));
                i += len;
            } else {
                // As the journal writes it, so that the value reads back to the exact name.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\udc%02x", c);
                out += escape;
                ++i;
            }
        }
    }
    out.push_back('"');
}

// One line of JSON with the record's keys in order.
void append_record(std::string& out, const sorting::Record& record) {
    // Appends to what out already holds, so the caller clears it between records when it wants one
    // line at a time.
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : record.items()) {
        if (!first) out += ", ";
        first = false;
        append_string(out, key);
        out += ": ";
        // Strings need the escaping of append_string, since a file name in a record may hold bytes
        // that are not UTF-8. The other values hold no such text and are written without quotes.
        if (value.is_string())
            append_string(out, value.get_ref<const std::string&>());
        else if (value.is_null())
            out += "null";
        else
            out += sorting::value_text(value);
    }
    out += "}\n";
}

// Why a path gives no record, in the system's words; for a path the system cannot take whole,
// also how long it is.
std::string status_failure(const std::string& path) {
    // An empty record carries no reason, so the system is asked about the path once more just to
    // get its error.
    std::error_code ec;
    (void)fs::status(tessaly::common::to_path(path), ec);
    // The record could not be read, yet the status can: there is no system message to pass on, so
    // a general one is given.
    if (!ec) return "it cannot be read";
    std::string why = ec.message();
#ifndef _WIN32
    // One error stands for two limits, so the longest name in the path decides which is told. A
    // name of 300 bytes gives the first text; a path of 5,000 bytes made of short names gives the
    // second. The block is left out on Windows, where native() holds wide characters and its size
    // is no count of bytes.
    if (ec == std::errc::filename_too_long) {
        std::size_t longest = 0;
        for (const auto& part : tessaly::common::to_path(path))
            longest = std::max(longest, part.native().size());
        why += longest > 255 ? " (a name in it is " + std::to_string(longest) +
                                   " bytes long; the system takes at most 255)"
                             : " (the path is " + std::to_string(path.size()) +
                                   " bytes long; the system takes at most 4,095)";
    }
#endif
    return why;
}

// A path without a record is reported and sets the status to 1, but the paths after it are still
// handled.
int run_info(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("info needs at least one PATH");
    int status = 0;
    // Static because stdout keeps using the buffer after this function has returned, until the
    // program ends. setvbuf has to come before the first output on the stream, so nothing may be
    // printed above it.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::string line;
    const auto report = [&](const std::string& path) {
        const auto record = sorting::get_file_info(path);
        if (record.empty()) {
            // Sends out the records gathered so far, so that the message appears after them when
            // both streams go to the same terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "tessaly-cli: cannot read the status of '%s': %s\n",
                         tessaly::common::plain_line_text(path).c_str(), status_failure(path).c_str());
            status = 1;
            return;
        }
        // Records are data, not log lines: buffered output keeps large folders fast.
        line.clear();
        append_record(line, record);
        std::fwrite(line.data(), 1, line.size(), stdout);
    };
    for (const auto& path : args) {
        std::error_code ec;
        if (fs::is_directory(tessaly::common::to_path(path), ec)) {
            // value_or returns the vector by value and the loop keeps that alive. Looping over a
            // reference into the temporary optional would leave it dangling.
            for (const auto& file : sorting::open_folder(path).value_or(std::vector<std::string>{}))
                report(file);
        } else {
            report(path);
        }
    }
    std::fflush(stdout);
    return status;
}

// Where the run was recorded, on stderr so that the output stays the run's own.
void tell_run(const tessaly::runs::RunRecorder& recorder) {
    // Without a run id there is no number to give to undo, so nothing is said.
    if (recorder.run_id())
        std::fprintf(stderr, "tessaly-cli: recorded as run %lld; \"tessaly-cli undo %lld\" takes it back\n",
                     static_cast<long long>(*recorder.run_id()), static_cast<long long>(*recorder.run_id()));
}

// A plan as lines, or as one JSON object.
void print_plan(const tessaly::runs::RunPlan& plan, bool json) {
    if (json) {
        tessaly::common::print_line(tessaly::config::json_text(tessaly::runs::plan_json(plan), 1));
        return;
    }
    for (const auto& line : tessaly::runs::plan_lines(plan))
        tessaly::common::print_line(line);
}

// Goes in fixed steps: check the words, find and load the profile, read the records, make the
// plan. Only then do the two modes part, so a dry run prints the very kind of plan that a real run
// carries out.
int run_sort(const std::vector<std::string>& args) {
    std::optional<std::string> source, profile, root, profiles_file;
    bool dry_run = false, json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dry-run" || a == "--json") {
            (a == "--json" ? json : dry_run) = true;
            continue;
        }
        // Takes the next word as the option's value and moves i onto it, so that the loop's own
        // step passes over it. Nothing is returned when the word is absent or empty; any other
        // word is taken as it stands, even one that starts with "--".
        const auto value = [&](const char* option) -> std::optional<std::string> {
            if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
            (void)option;
            return args[++i];
        };
        if (a == "--profile" || a == "--profiles" || a == "--root") {
            const auto v = value(a.c_str());
            if (!v) return usage_error(a + " needs a value");
            // a still refers to the option although i now stands on its value, so these
            // comparisons see the option's name.
            if (a == "--profile")
                profile = v;
            else if (a == "--profiles")
                profiles_file = *v;
            else
                root = v;
        } else if (a.starts_with("--")) {
            return usage_error("unknown option " + a);
        } else if (!source) {
            source = a;
        } else {
            return usage_error("unexpected argument " + a);
        }
    }
    // The second test catches an empty SOURCE, as a script passes when a quoted variable is unset.
    if (!source || source->empty()) return usage_error("sort needs a SOURCE folder");
    if (!profile) return usage_error("sort needs --profile NAME");
    // A real run ends in one summary line and has no JSON form, so the pair is turned down before
    // anything is touched.
    if (json && !dry_run) return usage_error("--json goes with --dry-run");
    std::error_code ec;
    if (!fs::is_directory(tessaly::common::to_path(*source), ec))
        return fail("'" + *source + "' is not a folder");

    if (!profiles_file) {
        const auto lookup = tessaly::config::find_settings_file(
            sorting::SORTING_PROFILES_FILE,
            {fs::current_path(ec), tessaly::config::installed_settings_folder()});
        if (!lookup.found) return fail("no sorting profiles found (" + lookup.places() + ")");
        // From here on profiles_file holds a value whether it was given or found, which the
        // dereferences below rely on.
        profiles_file = tessaly::common::to_utf8(*lookup.found);
    } else if (const auto refusal =
                   tessaly::config::settings_file_refusal(tessaly::common::to_path(*profiles_file))) {
        return fail("the profile file '" + *profiles_file + "' " + *refusal);
    }
    // The command says what is wrong itself, so the file's own report is not wanted on top.
    const sorting::ProfileLoad chosen =
        sorting::SortingProfiles(*profiles_file, [](const std::string&) {}).load(*profile);
    // These three checks must stay ahead of the dereferences of folder_tree and groups, which have
    // no test of their own.
    if (chosen.status == sorting::ProfileLoad::Status::Unreadable) return fail(chosen.error);
    if (chosen.status == sorting::ProfileLoad::Status::NotFound)
        return fail("no profile '" + *profile + "' in " + *profiles_file);
    if (chosen.status == sorting::ProfileLoad::Status::Invalid)
        return fail("the profile '" + *profile + "' in " + *profiles_file +
                    " cannot be used: " + chosen.error);
    // Both refer into chosen, which therefore has to live until the plan is made.
    const Json& tree = *chosen.folder_tree;
    const Json& groups = *chosen.groups;

    std::vector<sorting::Record> records;
    for (const auto& file : sorting::open_folder(*source).value_or(std::vector<std::string>{})) {
        auto record = sorting::get_file_info(file);
        // A file whose status cannot be read gives an empty record. It is left out of the plan and
        // does not change the exit status.
        if (!record.empty()) records.push_back(std::move(record));
    }
    const auto plan =
        sorting::plan_sorting(sorting::folder_pairs(tree, root.value_or(*source)), *source, groups, records);
    if (dry_run) {
        // A refusal gives 1 here as it does after a real run, so a script can test for it with
        // --dry-run.
        if (plan.refusal) return fail_with(1, "sorting refused: " + *plan.refusal);
        print_plan(plan.plan, json);
        return 0;
    }
    // Opened only past the dry-run branch, so printing a plan does not open the store of runs.
    tessaly::runs::RunStore store(tessaly::runs::RunStore::default_file());
    // Called before the recorder below exists, so nothing of this run is in the store yet when it
    // does its work.
    tessaly::runs::tidy_after_killed_moves(&store, "sorting");
    // The recorded root is the one in effect: without --root that is SOURCE, just as in the plan.
    tessaly::runs::RunRecorder recorder(
        &store, "sorting",
        Json{{"profile", *profile}, {"source", *source}, {"root", root.value_or(*source)}});
    sorting::SortOptions options;
    options.recorder = &recorder;
    const auto summary = sorting::run_sorting_plan(plan, options);
    // Finished ahead of the refusal check, so the recorder is closed on both ways out.
    recorder.finish();
    tessaly::runs::tell_record_problem(store, std::cerr);
    if (summary.refusal) return fail_with(1, "sorting refused: " + *summary.refusal);
    tessaly::common::print_line("Sorted: " + sorting::summary_line(summary));
    tell_run(recorder);
    // One failed file is enough for status 1, although the summary is still printed and the run
    // can be taken back by its id.
    return summary.failed == 0 ? 0 : 1;
}

// Installed, tessaly-cli lies on PATH while the window program and the media probe lie in the
// program's private folder.
fs::path installed_private_folder() {
    // The macro is joined to the folder of the executable and the ".." parts are folded away as
    // text. With /usr/bin and ../lib/x, for example, that gives /usr/lib/x, whether or not the
    // folder exists.
    return (tessaly::platform::executable_dir() / TESSALY_PRIVATE_DIR_FROM_BIN).lexically_normal();
}

// A probe that exists where the media code already expects it is left in place. The installed one
// is set only when it is really there; with neither found, the path stays as it was and no message
// is given here.
void use_installed_probe() {
    std::error_code ec;
    if (fs::exists(tessaly::media::probe_executable(), ec)) return;
    const fs::path installed =
        installed_private_folder() / tessaly::platform::executable_file_name(tessaly::media::PROBE_NAME);
    if (fs::exists(installed, ec)) tessaly::media::set_probe_executable(installed);
}

// Without --profiles, the renaming profiles are those the window program uses: beside it when it
// may write there, else in the folder it runs in, which for the installed program is the
// launcher's. Returns the arguments with the file found, or nothing after saying where it looked.
std::optional<std::vector<std::string>> with_renaming_profiles(std::vector<std::string> args) {
    // Compares whole words, wherever they stand among the arguments.
    const auto given = [&](const char* option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    // Nothing to look up when no profile is asked for, when the file is named already, or when
    // help is wanted. The rename command then gets the words unchanged and judges them itself.
    if (!given("--profile") || given("--profiles") || given("--help")) return args;
    std::error_code ec;
    const auto lookup = tessaly::config::find_settings_file(
        tessaly::renaming::RENAMING_CONFIG_FILE,
        {tessaly::renaming::renaming_config_path().parent_path(), installed_private_folder(),
         fs::current_path(ec), tessaly::config::installed_settings_folder()});
    if (!lookup.found) {
        std::fprintf(stderr, "Error: Configuration file '%s' not found (%s).\n",
                     std::string(tessaly::renaming::RENAMING_CONFIG_FILE).c_str(), lookup.places().c_str());
        return std::nullopt;
    }
    // The file found is added as if it had been typed, so the rename command sees one form for
    // both cases.
    args.push_back("--profiles");
    args.push_back(tessaly::common::to_utf8(*lookup.found));
    return args;
}

} // namespace

// Help and version are answered first, then the probe is chosen and the settings folders are
// checked, and only then does a command run. A command placed above those checks would work
// without them.
int main(int argc, char** argv) {
    // The program's own name is skipped, but only if there is one: with argc at 0 the range is
    // empty, and with argc at 3 it holds two words.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return usage_error("no command given");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        // "help sort" prints the usage of sort, while "help" alone falls through to the general
        // usage.
        if (command == "help" && !args.empty()) {
            const auto usage = tessaly::cli::subcommand_usage(args.front());
            if (!usage) return usage_error("unknown command '" + args.front() + "'");
            std::fputs(usage->c_str(), stdout);
            return 0;
        }
        std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
        return 0;
    }
    // Help needs no settings and touches nothing, so it comes before every check.
    if (const auto usage = tessaly::cli::subcommand_usage(command);
        usage && tessaly::cli::asks_for_help(args)) {
        std::fputs(usage->c_str(), stdout);
        return 0;
    }
    if (command == "--version" || command == "-v") {
        std::fputs("tessaly-cli " TESSALY_VERSION "\n", stdout);
        return 0;
    }
    // Has to come before any command runs, since a command that reads media tracks starts the
    // probe from the path set here.
    use_installed_probe();
    {
        // One refused folder stops every command with status 2, even a command that would not read
        // its settings. An unknown command is also reported only after this check has passed.
        std::error_code ec;
        for (const auto& folder :
             {std::filesystem::current_path(ec), tessaly::config::installed_settings_folder(),
              tessaly::common::resource_folder()})
            if (const auto why = tessaly::config::root_settings_refusal(folder)) {
                std::cerr << "tessaly-cli: " << *why << '\n';
                return 2;
            }
    }
    // An exception that a command lets out ends here as a one-line message and status 1 instead of
    // ending the program abruptly.
    try {
        if (command == "info") return run_info(args);
        if (command == "sort") return run_sort(args);
        if (command == "rename") {
            // args is empty-handed after this move, which is fine because both ways on from here
            // return and no later branch reads it.
            const auto resolved = with_renaming_profiles(std::move(args));
            if (!resolved) return 1;
            return tessaly::renaming::run_rename_command(*resolved, std::cout, std::cerr);
        }
        if (command == "automate") return tessaly::cli::run_automate_command(args);
        if (command == "journal") return tessaly::cli::run_journal_command(args);
        if (command == "vips") return tessaly::cli::run_vips_command(args);
        if (command == "history") return tessaly::history::run_history_command(args, std::cout, std::cerr);
        if (command == "runs" || command == "undo") {
            // One store serves both commands: runs lists what it holds, undo takes a run from it
            // back.
            tessaly::runs::RunStore store(tessaly::runs::RunStore::default_file());
            return command == "runs" ? tessaly::runs::run_runs_command(args, std::cout, std::cerr, store)
                                     : tessaly::runs::run_undo_command(args, std::cout, std::cerr, store);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaly-cli: %s\n", e.what());
        return 1;
    }
    // Each branch above returns, so this line is reached only when no name matched.
    return usage_error("unknown command '" + command + "'");
}
