#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/operation.hpp"

namespace tessaly::runs {

// Running: its process still works on it. Incomplete: its process ended without finishing it
// (a crash, a kill, a power cut); what it did is known operation by operation.
enum class RunState { Running, Finished, Stopped, Incomplete };

// Pending: written before the operation was done and not yet confirmed; after a crash the file
// itself tells whether it was done.
enum class OperationState { Pending, Done, Failed };

std::string_view state_name(RunState state);
std::string_view state_name(OperationState state);

// One operation as the record keeps it.
struct RecordedOperation {
    std::size_t seq = 0; // from 0, in the order the run did them
    OperationKind kind = OperationKind::Move;
    std::string source;
    std::string target; // the result: where the file went (the recycle bin's place for Trash)
    OperationState state = OperationState::Pending;
    std::optional<platform::FileIdentity> identity; // the source before the operation
    std::optional<platform::FileIdentity>
        result_identity; // after it, when it differs (a copy across volumes)
    std::string error;   // Failed: why

    // The identity the result has when the operation went as planned.
    std::optional<platform::FileIdentity> expected_result() const {
        return result_identity ? result_identity : identity;
    }
};

// A change to an operation already written: its outcome.
struct OperationUpdate {
    std::size_t seq = 0;
    OperationState state = OperationState::Done;
    std::optional<std::string> target; // when the result is not the target written first
    std::optional<platform::FileIdentity> result_identity;
    std::string error;
};

struct RunSummary {
    std::int64_t id = 0;
    std::string tool;
    std::int64_t started_ms = 0; // Unix time in milliseconds
    std::optional<std::int64_t> finished_ms;
    RunState state = RunState::Running;
    config::Json settings;
    std::optional<std::int64_t> undo_of;   // the run this run undid
    std::optional<std::int64_t> undone_by; // the latest run that undid this one
    std::map<std::pair<OperationKind, OperationState>, std::size_t> counts;

    std::size_t count(OperationState state) const;
    std::size_t count(OperationKind kind, OperationState state) const;
};

} // namespace tessaly::runs
