#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "back_function/runs/run_plan.hpp"

namespace tessaly::platform {
class RecycleBin;
}

namespace tessaly::runs {

class RunRecorder;

// The reason a move or rename is skipped when its target is taken and the plan does not count on.
inline constexpr std::string_view NAME_TAKEN_AT_DESTINATION = "the name is taken at the destination";

struct OperationOutcome {
    enum class Status { Done, Skipped, Failed };
    Status status = Status::Skipped;
    std::string detail; // Skipped, Failed: why
    std::string target; // Done: where the file went (a free name found late, the place in the recycle bin)
};

struct ExecutionOptions {
    RunRecorder* recorder = nullptr; // null: nothing is recorded
    std::stop_token stop;            // looked at before each operation
    // Told after each operation: the number done so far and the total.
    std::function<void(std::size_t, std::size_t)> progress;
    // Told of each outcome; returning false ends the run there (the automation's failed Delete).
    std::function<bool(const PlannedOperation&, const OperationOutcome&)> observer;
    platform::RecycleBin* recycle_bin = nullptr; // null: the system's
    // Removes a file for good; std::filesystem::remove when empty.
    std::function<std::error_code(const std::filesystem::path&)> remove_file;
    // Operations written to the record ahead of doing them, per transaction. Each transaction
    // writes the b-tree's last pages again, so fewer and larger ones write less; after a crash the
    // operations written ahead and not reached read as pending, and the files tell which were done.
    std::size_t batch = 1024;
};

struct RunResult {
    std::vector<OperationOutcome> outcomes; // one per operation of the plan, in its order
    std::size_t done = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    bool stopped = false; // a stop request or the observer ended the run early
};

// Does what the plan says, operation by operation and in order, recording each. Nothing is ever
// replaced: a taken target is counted on where the plan says so, else the file stays. A file that
// is not the one the plan saw (changed or replaced since) is left alone. Never throws.
RunResult execute_plan(const RunPlan& plan, const ExecutionOptions& options);

} // namespace tessaly::runs
