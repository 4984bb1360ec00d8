#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/operation_recorder.hpp"
#include "back_function/runs/run_record.hpp"
#include "back_function/runs/run_store.hpp"

namespace tessaly::runs {

// Records one run while it happens: every operation is written as pending before it is done and
// confirmed after, so a crash leaves a known state. The run itself is written with its first
// operation; a run that does nothing leaves no trace. When the record cannot be written (locked,
// damaged, a full disk) the recorder stops recording, keeps the reason, and the run goes on: a
// record is never a reason to leave a file operation undone or to lose a file. Used by one thread.
class RunRecorder final : public OperationRecorder {
public:
    // Records nothing when `store` is null.
    RunRecorder(RunStore* store, std::string tool, config::Json settings,
                std::optional<std::int64_t> undo_of = std::nullopt);
    ~RunRecorder() override; // finishes a run still open
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // Writes operations about to be done, in one transaction with the outcomes noted so far, and
    // gives each its number (the first is returned; the others follow on).
    std::size_t announce(std::span<RecordedOperation> operations);
    // Operations a pass expects to do, written ahead in one transaction like announce. The next
    // before() that asks for the oldest of them exactly (kind, paths, the file's identity) takes its
    // number and writes nothing; any other is written as it comes. One released or left at finish
    // without being asked for is closed as not done. The first number is returned.
    std::size_t expect(std::span<RecordedOperation> operations);
    // The expected operation `seq` will not be asked for (the file was not acted on as foreseen).
    void release(std::size_t seq, const std::string& why);
    // One operation about to be done; its number.
    std::size_t before(OperationKind kind, const std::string& source, const std::string& target,
                       const std::optional<platform::FileIdentity>& identity) override;

    // The operation was done; `target` when the result is not where it was announced to go,
    // `result_identity` when the result is not the same file as the source (a copy across volumes).
    void done(std::size_t seq, std::optional<std::string> target = std::nullopt,
              std::optional<platform::FileIdentity> result_identity = std::nullopt) override;
    void failed(std::size_t seq, std::string error) override;

    void finish(RunState state = RunState::Finished);

    // For a service's passes: a run whose every operation failed changed nothing, and is not kept
    // when it finishes, so a rule that keeps failing never pushes runs that did change files out.
    void forget_if_unchanged() { forget_if_unchanged_ = true; }

    // Whether the run is still being recorded (no store problem so far).
    bool recording() const { return store_ && problem_.empty(); }
    std::optional<std::int64_t> run_id() const { return run_id_; }
    // Why the run is not (wholly) recorded; empty when it is.
    const std::string& problem() const { return problem_; }

private:
    void flush(std::vector<RecordedOperation> pending);
    void note_outcome(std::size_t seq);
    void give_up(const std::exception& error);
    void close_expected(const std::string& why);

    RunStore* store_;
    const std::string tool_;
    const config::Json settings_;
    const std::optional<std::int64_t> undo_of_;
    std::optional<std::int64_t> run_id_;
    std::size_t next_seq_ = 0;
    WriteBatch outcomes_;                    // noted, not yet written
    std::size_t settled_ = 0;                // every seq below has its outcome noted
    std::set<std::size_t> settled_ahead_;    // outcomes noted past a seq still open
    std::deque<RecordedOperation> expected_; // written ahead, not yet asked for, in order
    std::string problem_;
    bool finished_ = false;
    bool changed_ = false; // an operation was done
    bool forget_if_unchanged_ = false;
};

// Runs `operation` (returning std::error_code) between recorder->before and done/failed; with a
// null recorder it only runs it. The one call an engine puts around each file operation.
template <class Operation>
std::error_code record_operation(RunRecorder* recorder, OperationKind kind, const std::string& source,
                                 const std::string& target, Operation&& operation);

} // namespace tessaly::runs

#include "back_function/runs/run_recorder_inline.hpp"
