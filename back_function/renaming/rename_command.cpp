/*
 * Carries out the command line's rename: it turns the words into arguments, builds the field
 * records and the chain of transforms, and hands both to the renaming engine. The records come
 * either from a template on the command line or from a stored profile, and the command line's own
 * steps and overrides are laid over them afterwards. Arguments, profile and chain are checked
 * before the folder is looked at, so a bad argument stops the command before the engine starts. A
 * real run is also recorded in a run store with the settings it used, while a dry run opens no
 * store. Argument problems travel as `BadArgument` and end in exit code 2.
 */
#include "back_function/renaming/rename_command.hpp"

#include <filesystem>
#include <optional>

#include "back_function/common/paths.hpp"
#include "back_function/config/settings_file.hpp"
#include "back_function/common/text.hpp"
#include "back_function/renaming/brace_template.hpp"
#include "back_function/renaming/name_transforms.hpp"
#include "back_function/renaming/rename_order.hpp"
#include "back_function/renaming/renaming_engine.hpp"
#include "back_function/renaming/renaming_profiles.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/runs_command.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

// The words as given, before any check across options. An empty optional means the option was
// absent, which differs from one given with an empty value; `run_rename_command` relies on that to
// refuse an empty --type.
struct Arguments {
    std::optional<std::string> directory;
    std::optional<std::string> profile;
    std::optional<std::string> profiles_file;
    std::optional<std::string> template_json;
    std::optional<std::string> type;
    std::optional<std::string> transforms_json;
    std::vector<std::string> replaces; // REGEX=TEXT, in the order given
    std::optional<std::string> name_case, ext_case, counter, order;
    bool ignore_case = false;
    bool dry_run = false;
    bool help = false;
};

// Thrown by the helpers below and turned into a message and exit code 2 by `run_rename_command`.
// It does not derive from std::exception, so a helper that throws it must be called inside a try
// block that catches it by name; the last handler of the command would let it through.
struct BadArgument {
    std::string message;
};

// Reads the words from left to right, taking an option's value either from "--type=.jpg" or from
// the next word. It checks each word by itself; which options need or exclude one another is
// decided by the caller.
Arguments parse(const std::vector<std::string>& args) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        std::optional<std::string> inline_value;
        if (word.rfind("--", 0) == 0) {
            // The first '=' splits the word, so "--replace=a=b" gives the option "--replace" and
            // the value "a=b". `word` is cut to the bare option, which is also what the error
            // messages show.
            const auto eq = word.find('=');
            if (eq != std::string::npos) {
                inline_value = word.substr(eq + 1);
                word.resize(eq);
            }
        }
        // Moves `i` past the word it takes, so the loop does not read the value as an option or a
        // folder. The next word is taken even when it starts with a dash, which lets "--counter
        // -5" through as a value.
        const auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw BadArgument{word + " needs a value"};
            return args[++i];
        };
        // For options with a single value: a second use is refused instead of replacing the first.
        // --replace goes round this and collects its values.
        const auto once = [&](std::optional<std::string>& slot) {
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
        } else if (word == "--transforms") {
            once(a.transforms_json);
        } else if (word == "--replace") {
            a.replaces.push_back(value());
        } else if (word == "--ignore-case") {
            if (inline_value) throw BadArgument{"--ignore-case takes no value"};
            a.ignore_case = true;
        } else if (word == "--case") {
            once(a.name_case);
        } else if (word == "--ext-case") {
            once(a.ext_case);
        } else if (word == "--counter") {
            once(a.counter);
        } else if (word == "--order") {
            // A lone "-" is not an option here and falls through to the folder.
            once(a.order);
        } else if (word.size() > 1 && word[0] == '-') {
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
    if (type == "All" || type == "all" || type == "*" || type == ".*") return "All";
    if (type.front() != '.') type.insert(type.begin(), '.');
    return type;
}

// "REGEX=TEXT": the first '=' not after a backslash ends the expression; "\=" stands for '='.
std::pair<std::string, std::string> split_replace(const std::string& given) {
    std::string find;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] == '\\' && i + 1 < given.size() && given[i + 1] == '=') {
            find += '=';
            ++i;
        } else if (given[i] == '=') {
            return {find, given.substr(i + 1)};
        } else {
            find += given[i];
        }
    }
    throw BadArgument{"--replace needs REGEX=TEXT (got '" + given + "')"};
}

// "START,STEP,PADDING", each a whole number; fewer keep the defaults of the rest.
Json counter_members(const std::string& given) {
    Json members = Json::object();
    const char* keys[] = {"start", "step", "padding"};
    std::size_t at = 0;
    for (const char* key : keys) {
        if (at > given.size()) break;
        const auto comma = given.find(',', at);
        const std::string part =
            given.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // `used` is how many characters the number took up. It stays 0 when there is no number or
        // it does not fit, and falls short of the part's length for "3x", so both are refused. An
        // empty part, as in "5,,3" or after a trailing comma, is refused the same way.
        std::size_t used = 0;
        long long v = 0;
        try {
            v = std::stoll(part, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != part.size() || (std::string_view(key) == "padding" && (v < 1 || v > 32)))
            throw BadArgument{"--counter needs START,STEP,PADDING as whole numbers, padding 1 to 32 (got '" +
                              given + "')"};
        members[key] = v;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return members;
}

// Every --template form: a JSON list of field records, or text with {parts}.
Json template_fields(const std::string& text) {
    // JSON when it reads as JSON or opens a list; text with {parts} otherwise.
    std::optional<Json> json;
    try {
        json = config::parse_json_text(text);
    } catch (const std::exception& e) {
        // A text that opens with "[" is taken as a list gone wrong and gets the JSON error, so a
        // template with {parts} cannot start with that character.
        if (common::trim_blanks(text).starts_with("["))
            throw BadArgument{std::string("--template is not valid JSON: ") + e.what()};
    }
    if (!json) {
        auto parsed = parse_brace_template(text);
        if (!parsed.error.empty()) throw BadArgument{"--template: " + parsed.error};
        // The move is written out because a member of a local object is not moved by a plain
        // return.
        return std::move(parsed.fields);
    }
    Json rules = std::move(*json);
    // From here on the text did read as JSON, so it must be a list of objects; the counter
    // override and the engine work on such records.
    if (!rules.is_array() || rules.empty())
        throw BadArgument{"--template must be a non-empty JSON list of field records"};
    for (const auto& r : rules)
        if (!r.is_object())
            throw BadArgument{"every element of --template must be a field record (a JSON object)"};
    return rules;
}

// The command line's own steps after those of the profile: the transforms list, then each
// replace, then the case.
void add_inline_chain(const Arguments& a, Json& rules, ProfileChain& chain) {
    if (a.transforms_json) {
        Json list;
        try {
            list = config::parse_json_text(*a.transforms_json);
        } catch (const std::exception& e) {
            throw BadArgument{std::string("--transforms is not valid JSON: ") + e.what()};
        }
        if (!list.is_array()) throw BadArgument{"--transforms must be a JSON list of transform records"};
        for (auto& t : list)
            chain.transforms.push_back(std::move(t));
    }
    // The steps are built after all words are read, so --ignore-case holds for every --replace
    // wherever it stands on the line. The two fixed `true` values make each one a regular
    // expression that replaces all its matches.
    for (const auto& given : a.replaces) {
        const auto [find, with] = split_replace(given);
        chain.transforms.push_back(replace_record(find, with, true, a.ignore_case, true));
    }
    // One record serves both options; the one not given becomes "keep", so --ext-case alone leaves
    // the name's case as it was.
    if (a.name_case || a.ext_case) {
        for (const auto* mode : {&a.name_case, &a.ext_case})
            if (*mode && !letter_case_named(**mode))
                throw BadArgument{"--case and --ext-case take keep, lower, upper, title or sentence (got '" +
                                  **mode + "')"};
        chain.transforms.push_back(case_record(a.name_case.value_or("keep"), a.ext_case.value_or("keep")));
    }
    // Takes the place of the order stored in a profile, unlike the transforms, which are added to
    // the stored ones.
    if (a.order) {
        if (!rename_order_named(*a.order))
            throw BadArgument{"--order takes name, modified, media-date, size or natural (got '" + *a.order +
                              "')"};
        chain.order = *a.order;
    }
    if (a.counter) {
        const Json members = counter_members(*a.counter);
        bool any = false;
        // Every counter field gets the same values, and members not given keep what the record
        // had. Given "10", a record with step 2 starts at 10 and still has step 2.
        for (auto& r : rules)
            if (r.is_object() && r.value("data_type", "") == "Counter") {
                r.update(members);
                any = true;
            }
        if (!any) throw BadArgument{"--counter needs a counter in the template ({counter})"};
    }
    // The steps are read here just to find errors; the chain itself stays JSON. The check covers
    // the whole chain, so a bad step stored in a profile is reported here as well and ends the
    // command with code 2.
    const auto read = read_transforms(chain.transforms);
    if (!read.error.empty()) throw BadArgument{read.error};
}

} // namespace

// Written to the output for --help and to the error stream after a bad argument. The options are
// listed by hand, so a change to the words in `parse` needs one here too.
std::string rename_command_usage() {
    return "Usage: tessaly-cli rename DIR (--profile NAME [--profiles FILE] | --template TEMPLATE) [--type "
           "EXT]\n"
           "                          [--replace REGEX=TEXT]... [--ignore-case] [--case MODE] [--ext-case "
           "MODE]\n"
           "                          [--transforms JSON] [--counter START,STEP,PADDING] [--order ORDER] "
           "[--dry-run]\n"
           "\n"
           "Renames every file directly inside DIR by a template of fields, then the transforms in order.\n"
           "The names are planned for all files first: a clash takes the next free _1, _2, and files that\n"
           "swap names or form a chain get them, through a temporary name where needed.\n"
           "  --profile NAME    use the template, transforms and order of the renaming profile NAME\n"
           "  --profiles FILE   the profile file (default: the program's renaming_config.json)\n"
           "  --template TEMPLATE  text with {parts}: {name} {date} {date:%Y%m%d} {date taken} {size}\n"
           "                    {folder} {counter} {artist} {album} {title} {track} {year} {make} {model}\n"
           "                    {exif:TAG} {media:KEY}, each with an optional |FALLBACK, for example\n"
           "                    '{date taken} Paris {counter}' or '{artist|Unknown} - {title}';\n"
           "                    or a JSON list of field records, for example\n"
           "                    '[{\"data_type\": \"Original Name\", \"separator\": \"_\"}, {\"data_type\": "
           "\"Date\"}]'\n"
           "  --type EXT        only files of this type (\".jpg\" or \"jpg\"; \"All\" for every type);\n"
           "                    a profile's own file type is used when this is not given\n"
           "  --replace REGEX=TEXT  replace every match in the name (not the extension); $1, $2 are the\n"
           "                    groups; \\= for an = in REGEX; may be given more than once\n"
           "  --ignore-case     the --replace expressions ignore letter case\n"
           "  --case MODE       the name's case: keep, lower, upper, title or sentence\n"
           "  --ext-case MODE   the extension's case, the same modes\n"
           "  --transforms JSON a JSON list of transform records (replace, case, remove, insert,\n"
           "                    spaces, safe), run before the options above\n"
           "  --counter START,STEP,PADDING  the counters' start, step and digits (default 1,1,1)\n"
           "  --order ORDER     the files' order, which numbers the counters: name, modified,\n"
           "                    media-date, size or natural (default: the folder's own order)\n"
           "  --dry-run         print the names a run would give and rename nothing\n";
}

int run_rename_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Arguments a;
    // Errors caught here concern the shape of the command line and are followed by the usage text;
    // later errors print their message alone.
    try {
        a = parse(args);
        // Comes before the checks for missing options, so "--help" works without a folder. A word
        // that `parse` refuses is still an error, even next to --help.
        if (a.help) {
            out << rename_command_usage();
            return 0;
        }
        if (!a.directory) throw BadArgument{"the folder to rename is missing"};
        if (a.profile && a.template_json)
            throw BadArgument{"--profile and --template cannot be used together"};
        if (!a.profile && !a.template_json) throw BadArgument{"either --profile or --template is needed"};
        if (a.profiles_file && !a.profile) throw BadArgument{"--profiles needs --profile"};
        if (a.type && a.type->empty()) throw BadArgument{"--type needs a file type such as .jpg"};
    } catch (const BadArgument& bad) {
        err << "tessaly-cli rename: " << bad.message << "\n\n" << rename_command_usage();
        return 2;
    }

    Json rules;
    ProfileChain chain;
    std::optional<std::string> type = a.type ? std::optional(normalised_type(*a.type)) : std::nullopt;
    if (a.template_json) {
        try {
            rules = template_fields(*a.template_json);
        } catch (const BadArgument& bad) {
            err << "tessaly-cli rename: " << bad.message << "\n";
            return 2;
        }
    } else {
        // The command prints its own lines, so the file's report is not wanted on top of them.
        RenamingProfiles profiles(a.profiles_file ? common::to_path(*a.profiles_file)
                                                  : renaming_config_path(),
                                  [](const std::string&) {});
        const std::string shown = common::to_utf8(profiles.path());
        using Status = RenamingProfilesLoad::Status;
        // Trouble with the profile file ends with code 1, while a profile name that the file lacks
        // counts as a bad argument and ends with 2.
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
        // Fields, chain and type are taken out of the profile within this block, because
        // `profiles` is gone when it ends.
        rules = profile_field_records(*profile);
        // The titles are dropped from this run's records, so they reach neither the engine nor the
        // recorded settings.
        for (auto& r : rules)
            r.erase("title");
        chain = profile_chain(*profile);
        // The stored type counts only when --type was not given; with neither, `type` stays empty.
        if (!type)
            if (const auto stored = profile_file_type(*profile)) type = normalised_type(*stored);
    }

    try {
        add_inline_chain(a, rules, chain);
    } catch (const BadArgument& bad) {
        err << "tessaly-cli rename: " << bad.message << "\n";
        return 2;
    }

    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be examined is
    // reported like one that does not exist.
    if (!fs::is_directory(common::to_path(*a.directory), ec)) {
        err << "Error: Directory not found: " << *a.directory << "\n";
        return 1;
    }
    try {
        RenameOptions options;
        options.target_extension = type;
        options.dry_run = a.dry_run;
        options.transforms = chain.transforms;
        options.order = chain.order;
        // The recorder is given a pointer to the store, so the store is declared first and
        // destroyed last. On a dry run both stay empty and `options.recorder` is not set.
        std::optional<runs::RunStore> store;
        std::optional<runs::RunRecorder> recorder;
        if (!a.dry_run) {
            store.emplace(runs::RunStore::default_file());
            // These are the settings after the command line's changes: the template holds the
            // --counter values and the transforms include the inline steps. Members with nothing
            // to tell are left out.
            Json settings{{"folder", *a.directory}, {"template", rules}};
            if (!chain.transforms.empty()) settings["transforms"] = chain.transforms;
            if (!chain.order.empty()) settings["order"] = chain.order;
            if (a.profile) settings["profile"] = *a.profile;
            if (type) settings["type"] = *type;
            recorder.emplace(&*store, "renaming", std::move(settings));
            options.recorder = &*recorder;
        }
        const auto summary = run_template_renaming(
            *a.directory, rules, [&out](const std::string& line) { out << line << '\n'; }, options);
        // Pushes the report out before anything goes to `err`, so the two streams appear in order
        // on a terminal.
        out.flush();
        if (recorder) {
            // The recording is finished before its problems and its run number are asked for.
            // Without a number, no undo hint is printed.
            recorder->finish();
            runs::tell_record_problem(*store, err);
            // On stderr, so that the output stays the run's own.
            if (const auto id = recorder->run_id())
                err << "tessaly-cli: recorded as run " << *id << "; \"tessaly-cli undo " << *id
                    << "\" takes it back\n";
        }
        // A single failed or refused file is enough for code 1, even when the others were renamed.
        return summary.directory_found && summary.chain_error.empty() && summary.failed == 0 &&
                       summary.refused == 0
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        // Report lines written before the exception are shown ahead of the error.
        out.flush();
        err << "A critical error occurred: " << e.what() << "\n";
        return 1;
    }
}

} // namespace tessaly::renaming
