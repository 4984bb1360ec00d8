#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "back_function/automation/criteria.hpp"
#include "back_function/common/still_written.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/runs/run_plan.hpp"

namespace tessaly::automation {

// What one pass of `rules` over `target_folder` would do, file by file, without doing it: the
// folders the Move action would make, each move, rename and delete with the rule that chose it,
// and each file the pass leaves alone with the reason. It goes by the same listing, matching and
// naming as run_pass, the names earlier files of the pass take or give up included. Throws when
// the folder cannot be listed.
runs::RunPlan plan_pass(const std::string& target_folder, const config::Json& rules,
                        Clock::time_point now = Clock::now());

// For a preview on a worker: `progress` is told after each file (done, total), and a stop
// request is heeded between two files.
struct PassPlanOptions {
    std::stop_token stop;
    std::function<void(std::size_t done, std::size_t total)> progress;
    // A file changed less than this before `now` is left for a later pass, as the pass does.
    // The page and tessaly-cli take it from the folder's settings (common::unchanged_time).
    std::chrono::duration<double> unchanged{0};
};

// The same; absent when stopped before the last file.
std::optional<runs::RunPlan> plan_pass(const std::string& target_folder, const config::Json& rules,
                                       const PassPlanOptions& options, Clock::time_point now = Clock::now());

} // namespace tessaly::automation
