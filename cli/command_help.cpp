/*
 * Decides whether a command line asks for help and supplies the usage text of the subcommand it
 * names. The two functions are independent: asks_for_help looks only at the arguments,
 * subcommand_usage only at the name. The texts for "info" and "sort" are kept here, while the
 * other commands provide their own, so a change to their options is described beside their code.
 */
#include "cli/command_help.hpp"
#include "cli/vips_command.hpp"

#include "back_function/history/history_command.hpp"
#include "back_function/renaming/rename_command.hpp"
#include "back_function/runs/runs_command.hpp"
#include "cli/automate_command.hpp"
#include "cli/journal_command.hpp"

namespace tessaly::cli {
namespace {

constexpr std::string_view INFO_USAGE = R"(Usage: tessaly-cli info PATH...

Prints the file property record of each file as one JSON object per line: name parts, size,
dates and, for audio, video and image files, their media keys, in record order, null for a
value that could not be read. A folder stands for every file under it, subfolders included.
A file whose status cannot be read is reported on standard error and left out, and the exit
status is 1.
)";

constexpr std::string_view SORT_USAGE =
    R"(Usage: tessaly-cli sort SOURCE --profile NAME [--profiles FILE] [--root DIR] [--dry-run] [--json]

Sorts the files under the folder SOURCE (subfolders included) with the folder structure and the
groups of a sorting profile: the structure is created, and each file moves into the first group
whose criteria it meets. A file whose name is taken at its destination stays where it is.
Prints one line per folder of the structure, then "Sorted: N moved, M left in place (name
taken), K failed". The run is recorded: "tessaly-cli undo" takes it back.
  --profile NAME    the sorting profile to use
  --profiles FILE   the profile file (default: sorting_profiles.json in the working folder,
                    else where the installed Tessaly keeps it, ~/.local/share/tessaly)
  --root DIR        create the folder structure under DIR (default: SOURCE)
  --dry-run         print what a run would do, file by file with the group that would take it
                    and why, the files that would stay and the totals; change nothing
  --json            with --dry-run: the same as one JSON object
Exit status: 0 when done, 1 when a move failed or a group's destination cannot be had, 2 for a
bad argument or a missing profile.
)";

} // namespace

// Finds the flag at any position, so "sort DIR --help" asks for help too. After "--" the rest are
// plain names: {"--", "--help"} gives false, which lets a file called "--help" be passed. An empty
// list gives false.
bool asks_for_help(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// Names are matched exactly, case included. An unknown one gives no value instead of an empty
// text, so the caller can tell it apart.
std::optional<std::string> subcommand_usage(std::string_view command) {
    if (command == "info") return std::string(INFO_USAGE);
    if (command == "sort") return std::string(SORT_USAGE);
    if (command == "rename") return renaming::rename_command_usage();
    if (command == "automate") return automate_usage();
    if (command == "journal") return journal_usage();
    if (command == "history") return history::history_command_usage();
    // Both commands share one text, which comes without a heading, so the heading is put in front
    // here.
    if (command == "runs" || command == "undo") return "Usage:\n" + runs::runs_command_usage();
    if (command == "vips") return vips_usage();
    return std::nullopt;
}

} // namespace tessaly::cli
