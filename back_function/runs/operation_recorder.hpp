#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "back_function/runs/operation.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::runs {

// Where an engine writes each file operation before it does it and its outcome after. The record
// of runs (RunRecorder) is one; an engine that knows only this needs nothing of the record's
// database to be built.
class OperationRecorder {
public:
    virtual ~OperationRecorder() = default;

    // One operation about to be done; its number.
    virtual std::size_t before(OperationKind kind, const std::string& source, const std::string& target,
                               const std::optional<platform::FileIdentity>& identity) = 0;
    // The operation was done; `target` when the result is not where it was announced to go,
    // `result_identity` when the result is not the same file as the source.
    virtual void done(std::size_t seq, std::optional<std::string> target,
                      std::optional<platform::FileIdentity> result_identity) = 0;
    virtual void failed(std::size_t seq, std::string error) = 0;
};

} // namespace tessaly::runs
