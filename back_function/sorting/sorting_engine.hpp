#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/sorting/file_info.hpp"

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

// Moves the file into `destination` under its own name, unless anything exists there already.
// Returns whether it moved; a failure leaves the file in place.
bool moveFiles(const std::string& file_path, const std::string& destination);

// Told after each listed file a group has tested: the group's index and count, the file's index and count.
using SortProgress =
    std::function<void(std::size_t group, std::size_t groups, std::size_t file, std::size_t files)>;

// Creates the folder structure, then moves each file listed under `source_folder` into the
// destination of the first group, in list order, whose criteria it all meets.
void StartSorting(const config::Json& folder_structure, const std::optional<std::string>& source_folder,
                  const config::Json& groups, const std::vector<Record>& fileDicts,
                  const SortProgress& progress = {});

} // namespace tessaly::sorting
