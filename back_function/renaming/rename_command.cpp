/*
 * Runs the rename command from its words to its exit code. parse sorts the words into Arguments,
 * then run_rename_command checks the combination, gets the field records from the template text or
 * a stored profile, and hands them to run_template_renaming. A real run is also recorded so that
 * it can be undone; a dry run opens no store. Results go to out, while errors and the undo hint go
 * to err.
 */
#include "back_function/renaming/rename_command.hpp"

#include <filesystem>
#include <optional>

#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/renaming/renaming_profiles.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/runs_command.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

// An empty optional means the option was not given, which differs from an option given with an
// empty value; the checks for repeated and missing options depend on that.
struct Arguments {
    std::optional<std::string> directory;
    std::optional<std::string> profile;
    std::optional<std::string> profiles_file;
    std::optional<std::string> template_json;
    std::optional<std::string> type;
    bool dry_run = false;
    bool help = false;
};

// Thrown for a mistake in the command line and caught in run_rename_command, which prints the
// message with the usage text and returns 2.
struct BadArgument {
    std::string message;
};

// Accepts both "--type=jpg" and "--type jpg". It checks words one by one; rules about which
// options go together are left to run_rename_command.
Arguments parse(const std::vector<std::string>& args) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        std::optional<std::string> inline_value;
        if (word.rfind("--", 0) == 0) {
            // Splits at the first "=" only, so a value may contain more of them: "--profile=a=b"
            // gives the value "a=b". A folder name with "=" is not split, since it does not start
            // with "--".
            const auto eq = word.find('=');
            if (eq != std::string::npos) {
                inline_value = word.substr(eq + 1);
                word.resize(eq);
            }
        }
        // Takes the following word when there is no inline value and moves i on, so the loop does
        // not read that word again as an option or a folder. The word is taken as it is, even if
        // it starts with a dash.
        const auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw BadArgument{word + " needs a value"};
            return args[++i];
        };
        const auto once = [&](std::optional<std::string>& slot) {
            // Tested before value() is called, so a repeated option is reported as such even when
            // its value is missing.
            if (slot) throw BadArgument{word + " is given twice"};
            slot = value();
        };
        if (word == "--help" || word == "-h") {
            a.help = true;
        } else if (word == "--dry-run") {
            if (inline_value) throw BadArgument{"--dry-run takes no value"};
            a.dry_run = true;
        } else if (word == "--profile") {
            once(a.profile);
        } else if (word == "--profiles") {
            once(a.profiles_file);
        } else if (word == "--template") {
            once(a.template_json);
        } else if (word == "--type") {
            once(a.type);
        } else if (word.size() > 1 && word[0] == '-') {
            // A lone "-" is not treated as an option and counts as the folder. A folder whose name
            // starts with a dash has to be written with a path in front, such as "./-old".
            throw BadArgument{"unknown option " + word};
        } else if (a.directory) {
            throw BadArgument{"only one folder can be given (also got '" + word + "')"};
        } else {
            a.directory = word;
        }
    }
    return a;
}

// "jpg", ".jpg" and ".JPG" all name the type ".jpg"; "All" and "*" mean every type.
std::string normalised_type(std::string type) {
    // Must come before the dot is added, or "all" would turn into the extension ".all".
    if (type == "All" || type == "all" || type == "*" || type == ".*") return "All";
    if (type.front() != '.') type.insert(type.begin(), '.');
    return type;
}

} // namespace

std::string rename_command_usage() {
    return "Usage: tessaly-cli rename DIR (--profile NAME [--profiles FILE] | --template JSON) [--type EXT] "
           "[--dry-run]\n"
           "\n"
           "Renames every file directly inside DIR by a template of fields.\n"
           "  --profile NAME    use the template of the renaming profile NAME\n"
           "  --profiles FILE   the profile file (default: the program's renaming_config.json)\n"
           "  --template JSON   a JSON list of field records, for example\n"
           "                    '[{\"data_type\": \"Original Name\", \"separator\": \"_\"}, {\"data_type\": "
           "\"Date\"}]'\n"
           "  --type EXT        only files of this type (\".jpg\" or \"jpg\"; \"All\" for every type);\n"
           "                    a profile's own file type is used when this is not given\n"
           "  --dry-run         print the names a run would give and rename nothing\n";
}

// Returns 2 for a faulty command line, a faulty template or an unknown profile, 1 when the profile
// file or the folder cannot be used or the run did not fully succeed, and 0 otherwise.
int run_rename_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Arguments a;
    try {
        a = parse(args);
        // Asked before the checks below, so that "--help" alone works without a folder or a
        // template.
        if (a.help) {
            out << rename_command_usage();
            return 0;
        }
        if (!a.directory) throw BadArgument{"the folder to rename is missing"};
        if (a.profile && a.template_json)
            throw BadArgument{"--profile and --template cannot be used together"};
        // Together with the check above, this leaves exactly one source for the rules, so the
        // branches below need only test template_json.
        if (!a.profile && !a.template_json) throw BadArgument{"either --profile or --template is needed"};
        if (a.profiles_file && !a.profile) throw BadArgument{"--profiles needs --profile"};
        // normalised_type looks at the first character, so an empty value has to be stopped here.
        if (a.type && a.type->empty()) throw BadArgument{"--type needs a file type such as .jpg"};
    } catch (const BadArgument& bad) {
        err << "tessaly-cli rename: " << bad.message << "\n\n" << rename_command_usage();
        return 2;
    }

    Json rules;
    // Left empty when --type is absent, so that a profile's own type can fill it in later. An
    // explicit "All" is a value and therefore overrides the profile's type.
    std::optional<std::string> type = a.type ? std::optional(normalised_type(*a.type)) : std::nullopt;
    if (a.template_json) {
        try {
            rules = config::parse_json_text(*a.template_json);
        } catch (const std::exception& e) {
            err << "tessaly-cli rename: --template is not valid JSON: " << e.what() << "\n";
            return 2;
        }
        // A single record that is not inside a list is refused as well: {"data_type": "Date"} must
        // be written as [{"data_type": "Date"}].
        if (!rules.is_array() || rules.empty()) {
            err << "tessaly-cli rename: --template must be a non-empty JSON list of field records\n";
            return 2;
        }
        for (const auto& r : rules) {
            if (!r.is_object()) {
                err << "tessaly-cli rename: every element of --template must be a field record (a JSON "
                       "object)\n";
                return 2;
            }
        }
    } else {
        // The command prints its own lines, so the file's report is not wanted on top of them.
        RenamingProfiles profiles(a.profiles_file ? common::to_path(*a.profiles_file)
                                                  : renaming_config_path(),
                                  [](const std::string&) {});
        const std::string shown = common::to_utf8(profiles.path());
        using Status = RenamingProfilesLoad::Status;
        const auto loaded = profiles.load();
        switch (loaded.status) {
        case Status::Missing:
            err << "Error: Configuration file '" << shown << "' not found.\n";
            return 1;
        case Status::Unreadable:
            err << "Error: Cannot read '" << shown << "': " << loaded.detail << "\n";
            return 1;
        case Status::Empty:
        case Status::InvalidJson:
            err << "Error: Invalid JSON format in '" << shown << "'. Details: " << loaded.detail << "\n";
            return 1;
        case Status::NotAnObject:
            err << "Error: '" << shown << "' does not hold a JSON object of profiles.\n";
            return 1;
        case Status::Loaded:
            break;
        }
        const Json* profile = profiles.find(*a.profile);
        if (!profile) {
            err << "Error: Profile '" << *a.profile << "' not found in config '" << shown << "'.\n";
            return 2;
        }
        rules = profile_field_records(*profile);
        // The titles are removed from this command's own rules before the run's settings are
        // built, so neither the renaming nor the record contains them.
        for (auto& r : rules)
            r.erase("title");
        if (!type)
            if (const auto stored = profile_file_type(*profile)) type = normalised_type(*stored);
    }

    std::error_code ec;
    // With the error code, a path that cannot be examined counts as no folder and gives this
    // message instead of an exception.
    if (!fs::is_directory(common::to_path(*a.directory), ec)) {
        err << "Error: Directory not found: " << *a.directory << "\n";
        return 1;
    }
    try {
        RenameOptions options;
        options.target_extension = type;
        options.dry_run = a.dry_run;
        // The recorder holds a pointer to the store, so the store is declared first and destroyed
        // last. Both stay empty in a dry run.
        std::optional<runs::RunStore> store;
        std::optional<runs::RunRecorder> recorder;
        if (!a.dry_run) {
            store.emplace(runs::RunStore::default_file());
            // Records what the run really uses: the rules without titles and the type after
            // normalising, whether it came from --type or the profile.
            Json settings{{"folder", *a.directory}, {"template", rules}};
            if (a.profile) settings["profile"] = *a.profile;
            if (type) settings["type"] = *type;
            recorder.emplace(&*store, "renaming", std::move(settings));
            options.recorder = &*recorder;
        }
        const auto summary = run_template_renaming(
            *a.directory, rules, [&out](const std::string& line) { out << line << '\n'; }, options);
        // Pushes out the result lines before anything goes to err, so that the two streams keep
        // their order when they share a terminal.
        out.flush();
        if (recorder) {
            recorder->finish();
            runs::tell_record_problem(*store, err);
            // On stderr, so that the output stays the run's own.
            if (const auto id = recorder->run_id())
                err << "tessaly-cli: recorded as run " << *id << "; \"tessaly-cli undo " << *id
                    << "\" takes it back\n";
        }
        // One failed or refused file is enough for exit code 1, even if all the others were
        // renamed.
        return summary.directory_found && summary.failed == 0 && summary.refused == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        // The lines printed before the error still reach the user, ahead of the message, and show
        // how far the run got.
        out.flush();
        err << "A critical error occurred: " << e.what() << "\n";
        return 1;
    }
}

} // namespace tessaly::renaming
