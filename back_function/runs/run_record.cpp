/*
 * Gives run and operation states their text names and sums a run's counts, which are kept per pair
 * of kind and state.
 */
#include "back_function/runs/run_record.hpp"

namespace tessaly::runs {

std::string_view state_name(RunState state) {
    switch (state) {
    case RunState::Running:
        return "running";
    case RunState::Finished:
        return "finished";
    case RunState::Stopped:
        return "stopped";
    case RunState::Incomplete:
        return "incomplete";
    }
    return "unknown";
}

std::string_view state_name(OperationState state) {
    switch (state) {
    case OperationState::Pending:
        return "pending";
    case OperationState::Done:
        return "done";
    case OperationState::Failed:
        return "failed";
    }
    return "unknown";
}

// Adds up one state over the kinds: 5 moves and 2 created folders done make 7 for Done.
std::size_t RunSummary::count(OperationState state) const {
    std::size_t n = 0;
    for (const auto& [key, value] : counts)
        if (key.second == state) n += value;
    return n;
}

std::size_t RunSummary::count(OperationKind kind, OperationState state) const {
    // A pair that never occurred has no entry and counts as 0.
    const auto it = counts.find({kind, state});
    return it == counts.end() ? 0 : it->second;
}

} // namespace tessaly::runs
