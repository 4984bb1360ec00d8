#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/sorting/file_info.hpp"

namespace tessaly::runs {
class RunRecorder;
}

namespace tessaly::sorting {

// `base` and `name` joined by the platform's separator; no second separator when `base` ends in one.
std::string join_path(const std::string& base, const std::string& name);

// The paths of all files under `folder`, top-down: a folder's own files in the order the file system
// lists them, then each subfolder in that order. Links to folders are not followed and unreadable
// folders are skipped. Absent for an empty or absent folder.
std::optional<std::vector<std::string>> open_folder(const std::optional<std::string>& folder);

struct FolderCreateOptions {
    bool dry_run = false;
    bool verbose = true; // print each result's message as it is made
    bool exist_ok = true;
};

// Creates the folder of each (name, base path) pair of `pairs`, a JSON array, in order. Returns one
// result object per item with "name", "path" (null where absent), "ok" and "msg". A name holding a
// ".." component, a root, a drive or a NUL character is refused, so no folder lands outside its base.
config::Json Folder_create_function(const config::Json& pairs, FolderCreateOptions options = {});

// Whether the file at `listed_path`, with its record (null when it has none), meets one criterion
// record ({"field", "operator", "value"}). A criterion that cannot be evaluated is not met.
bool criterion_met(const config::Json& criterion, const std::string& listed_path, const Record* record);

// What became of one file that a group took.
enum class MoveResult {
    Moved,
    NameTaken,    // something else already has its name at the destination; it stays in place
    AlreadyThere, // it already lies in the destination
    Failed,       // the move itself failed (missing folder, no permission, ...); it stays in place
};

// Moves the file into `destination` under its own name, unless anything exists there already.
// This is the one place where sorting moves a file. `target` receives the path moved to and
// `error` the failure of a Failed move.
MoveResult move_into(const std::string& file_path, const std::string& destination,
                     std::string* target = nullptr, std::error_code* error = nullptr);

// move_into as a flag: whether the file moved.
bool moveFiles(const std::string& file_path, const std::string& destination);

// Told before each listed file a group tests: the group's index and count, the file's index and count.
using SortProgress =
    std::function<void(std::size_t group, std::size_t groups, std::size_t file, std::size_t files)>;

struct SortOptions {
    SortProgress progress; // while the run is worked out
    std::stop_token stop;  // checked before each file; a run stopped keeps what it moved
    // While the files are moved: the operations done and their number.
    std::function<void(std::size_t done, std::size_t total)> run_progress;
    runs::RunRecorder* recorder = nullptr; // where the run is recorded; null: nowhere
};

// What one run did.
struct SortSummary {
    std::size_t moved = 0;
    std::size_t name_taken = 0; // files a group took but whose name its destination already had
    std::size_t failed = 0;     // files whose move failed for another reason
    std::vector<std::pair<std::string, std::string>> moves; // (from, to) of each move, in order
    std::vector<std::string> created_destinations;          // missing destinations made when the run started
    std::optional<std::string> refusal; // why the run moved nothing: a group's destination cannot be had
    bool stopped = false;               // the stop token ended the run between two files
};

// "N moved, M left in place (name taken), K failed"
std::string summary_line(const SortSummary& summary);

// Creates the folder structure, then moves each file listed under `source_folder` into the
// destination of the first group, in list order, whose criteria it all meets: plan_sorting, then
// run_sorting_plan (sorting_plan.hpp), so a preview and the run agree. A destination
// that is neither made by the structure nor there yet is created when it is a full path; the
// run is refused, before any move, for a relative one (it would land in the working folder) or
// one that is no folder.
SortSummary StartSorting(const config::Json& folder_structure,
                         const std::optional<std::string>& source_folder, const config::Json& groups,
                         const std::vector<Record>& fileDicts, const SortOptions& options = {});

} // namespace tessaly::sorting
