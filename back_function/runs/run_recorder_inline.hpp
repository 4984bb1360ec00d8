/*
 * Wraps one file operation in its record: the source's identity is read and the operation
 * announced before the callable runs, then its outcome is reported under the same number.
 */
#pragma once

#include <system_error>

#include "back_function/common/paths.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::runs {

template <class Operation>
std::error_code record_operation(RunRecorder* recorder, OperationKind kind, const std::string& source,
                                 const std::string& target, Operation&& operation) {
    if (!recorder) return operation();
    const auto identity = platform::read_file_identity(common::to_path(source));
    const std::size_t seq = recorder->before(kind, source, target, identity);
    const std::error_code ec = operation();
    if (ec) {
        recorder->failed(seq, ec.message());
        return ec;
    }
    // Only a target whose identity differs from the source's is passed on; otherwise plain done
    // can leave the row as announced.
    const auto result = platform::read_file_identity(common::to_path(target));
    if (result && identity && !(*result == *identity))
        recorder->done(seq, std::nullopt, result);
    else
        recorder->done(seq);
    return ec;
}

} // namespace tessaly::runs
