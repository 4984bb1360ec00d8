#pragma once

#include <ctime>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::platform {
class RecycleBin;
}
namespace tessaly::runs {
class RunStore;
}

namespace tessaly::vips {

struct RestoreOptions {
    std::string hash_store = "vips_hashes.json"; // the index of copies lies beside it
    runs::RunStore* runs = nullptr;              // null: the restore is not recorded
    bool dry_run = false;
    std::function<std::tm()> local_now;          // names the copy of the current file; empty: the clock
    platform::RecycleBin* recycle_bin = nullptr; // null: the system's
};

struct RestoreResult {
    bool ok = false;
    bool changed = false;           // the file was replaced (false for a dry run or nothing to do)
    std::string message;            // for people: what was done, or why not
    std::vector<std::string> steps; // what is (or, dry, would be) done, in order
    std::string history_event;      // the line for the file's history, when changed
    std::optional<std::int64_t> run_id;
};

// Puts version `version` ("20250131_235959", or "20250131_235959_1" for a copy that took a free
// name) of the tracked file back in its place. The current content is kept first: it becomes a
// version of its own (moved into the backup folder), or, when a version holds it already, goes to
// the recycle bin. The chosen version is copied beside the file under a hidden name, checked
// against its digest, and then given the file's name. Both steps are one recorded run of the tool
// "vips", so "Undo last run" puts the former file back. A version whose content no longer matches
// its digest is refused. Never throws.
RestoreResult restore_version(const std::string& file, const config::Json& record, const std::string& version,
                              const RestoreOptions& options = {});

} // namespace tessaly::vips
