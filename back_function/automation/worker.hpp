#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "back_function/automation/activity_log.hpp"
#include "back_function/common/still_written.hpp"
#include "back_function/config/json_text.hpp"

namespace tessaly::runs {
class RunStore;
}

namespace tessaly::platform {
class RecycleBin;
}

namespace tessaly::automation {

// The worker's waits; tests shorten them.
struct WorkerOptions {
    std::chrono::milliseconds retry_wait{3000}; // the configuration cannot be used
    std::chrono::milliseconds idle_wait{5000};  // the folder is switched off
    std::chrono::duration<double> minute{60.0}; // one minute of "frequency"
    // Removes a file for the Delete action; throws on failure. Tests put a failing one here.
    std::function<void(const std::filesystem::path&)> remove_file;
    // Where every Move, Rename and Delete is recorded, with its outcome; none when absent.
    std::shared_ptr<ActivityLog> activity;
    // Where each pass that changes files is recorded as a run, so that it can be undone; none when absent.
    std::shared_ptr<runs::RunStore> runs;
    // Where Move to Trash and a replacing Move or Copy put files; the system's recycle bin when null.
    platform::RecycleBin* recycle_bin = nullptr;
};

// Serves one watched folder until `stop_event` is requested or a configuration read no longer
// lists the folder: re-reads the configuration file (config_path()) before every pass, idles while
// the folder is switched off, and pauses for its frequency between passes. A stop ends any wait
// at once; a pass in progress runs to its end unless `shutdown` (the program's stop) is requested,
// which is looked at between files. Never throws.
void process_folder_logic(const std::string& target_folder, std::stop_token stop_event,
                          const WorkerOptions& options = {}, std::stop_token shutdown = {});

// One pass over the folder: every regular file directly inside it, tried against the rules in
// order; the first matching rule with the action Delete, Move or Rename acts. Hidden files (and
// so the program's own temporary files) are left alone, and so is a file that seems still being
// written (common::seems_still_written with `unchanged`; the worker's loop takes it from the
// folder's settings), until a later pass. Throws on a failure
// that ends the pass (the folder cannot be listed, a removal fails).
void run_pass(const std::string& target_folder, const config::Json& rules, const WorkerOptions& options = {},
              std::stop_token shutdown = {},
              std::chrono::duration<double> unchanged = std::chrono::duration<double>(0));

} // namespace tessaly::automation
