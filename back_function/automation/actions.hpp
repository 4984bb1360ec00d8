#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "back_function/automation/rule.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/renaming/free_names.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::runs {
class RunRecorder;
}
namespace tessaly::platform {
class RecycleBin;
}

namespace tessaly::automation {

using platform::CalendarTime;

// What one action did to one file.
struct ActionOutcome {
    enum class Kind { Done, Unchanged, Failed };
    Kind kind = Kind::Unchanged;
    std::string detail; // Done: the new path (Move) or name (Rename); Failed: the reason
};

// Each action's file operation, in one place each, with its log lines and its outcome; each
// folder made and file moved or renamed is recorded in `recorder` when there is one.
// How move_to_folder places the file: moved or copied (a checked copy that keeps the file's times;
// the source stays), and what it does with a name the destination already has. `bin` is where a
// replaced file goes; the system's recycle bin when null.
struct PlaceOptions {
    bool copy = false;
    NameClash clash = NameClash::Number;
    platform::RecycleBin* bin = nullptr;
};
ActionOutcome move_to_folder(const std::string& file_path, const config::Json& destination_folder,
                             runs::RunRecorder* recorder = nullptr, const PlaceOptions& place = {});
// Whether `arriving` was modified later than `there` (the Name Clash "keep newer"); false when
// either time cannot be read.
bool modified_later(const std::filesystem::path& arriving, const std::filesystem::path& there);

// The Move to Trash action: the file into the recycle bin (`bin`, the system's when null), recorded
// with where the bin keeps it so that an undo puts it back.
ActionOutcome move_to_trash(const std::string& file_path, runs::RunRecorder* recorder = nullptr,
                            platform::RecycleBin* bin = nullptr);
// `names` is the free-name search of the pass over the file's folder (see rename_name_search);
// without one the search starts afresh for this file.
ActionOutcome rename_by_template(const std::string& file_path, const config::Json& template_rules,
                                 runs::RunRecorder* recorder = nullptr,
                                 renaming::FreeNameSearch* names = nullptr);

// The Rename action's free-name search for one pass over `folder`, looking at the names on disk.
// The pass tells it each name it frees by a Delete or Move (freed), renames tell it themselves.
renaming::FreeNameSearch rename_name_search(const std::filesystem::path& folder);
// The same search over names that `taken` tells of, such as a preview's folder as the pass will leave it.
renaming::FreeNameSearch rename_name_search(renaming::FreeNameSearch::Exists taken);

// The first free name of the Rename action's sequence, "{joined}{extension}", then
// "{joined}_(1){extension}", "_(2)", ...; absent when the file's own name `own_name` comes first,
// for then it already carries the name the template gives it. `taken` tells whether a name is used.
std::optional<std::string> free_rename_name(const std::string& joined, const std::string& extension,
                                            const std::string& own_name,
                                            const std::function<bool(const std::string&)>& taken);

// Moves one file into `destination_folder` (created with its parents when missing). A taken
// name gets "_1", "_2", ... before the extension; nothing is ever replaced, and across volumes
// the file is copied, verified and only then deleted. Returns whether the file was moved.
// A destination that is absent, null or empty does nothing. Never throws.
bool move_file_action(const std::string& file_path, const config::Json& destination_folder);

// Renames one file in its folder by a rename template (see name_template.hpp); a taken name
// gets "_(1)", "_(2)", ... before the extension and nothing is replaced. A name the template
// already made is left as it is, and so is a new name that would hide the file. Never throws.
void rename_file_with_template(const std::string& file_path, const config::Json& template_rules);

// The file's creation time (or modification time) as a local date and time; the current time,
// with an error line, when it cannot be read. Never throws.
CalendarTime get_file_date(const std::string& file_path, bool use_modification_time = false);

// The same without the fallback: absent, with the reason in `error`, when the time cannot be read.
std::optional<CalendarTime> read_file_date(const std::string& file_path, bool use_modification_time,
                                           std::string& error);

// A point in time as local date and time.
CalendarTime local_time(std::chrono::system_clock::time_point when);

} // namespace tessaly::automation
