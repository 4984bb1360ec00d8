/*
 * Carries out a plan's operations one after another on the file system and gives back an outcome
 * for each. execute_plan builds an Executor, whose run() works in batches: a batch is written to
 * the recorder first, then each operation is performed, its outcome noted in the record, counted
 * and told to the callbacks. perform() picks the method for the kind; those that act on an
 * existing source first compare it with what the plan saw. result_identity_ carries the identity
 * of a newly made file or folder to note(), so note() must come before the next perform().
 */
#include "back_function/runs/plan_executor.hpp"

#include <algorithm>

#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_io.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::runs {
namespace fs = std::filesystem;
using Status = OperationOutcome::Status;

namespace {

// Another program may take a free name again and again; this bounds the counting, not the search.
constexpr int MAX_COUNT_ON = 1000;

OperationOutcome skipped(std::string why) {
    return {Status::Skipped, std::move(why), {}};
}

OperationOutcome failed(const std::error_code& ec) {
    return {Status::Failed, ec.message(), {}};
}

// Whether the file at the source is the one the plan saw; the reason when not.
std::optional<std::string> differs_from_plan(const PlannedOperation& op) {
    if (!op.expected) return std::nullopt;
    const auto now = platform::read_file_identity(common::to_path(op.source));
    if (!now) return "gone since the plan was made";
    // A folder only has to be the same one: its times change when something in it is added or
    // removed, as when earlier operations of the run empty it.
    if (op.expected->directory) {
        if (!now->same_file(*op.expected)) return "another folder is there now";
        return std::nullopt;
    }
    if (!now->same_file(*op.expected)) return "another file is there now";
    // A file edited in place is still the same file, so same_file() lets it through; only the full
    // comparison notices the change.
    if (!(*now == *op.expected)) return "changed since the plan was made";
    return std::nullopt;
}

class Executor {
public:
    Executor(const RunPlan& plan, const ExecutionOptions& options)
        : plan_(plan), options_(options),
          bin_(options.recycle_bin ? *options.recycle_bin : platform::system_recycle_bin()) {}

    RunResult run() {
        RunResult result;
        const auto& ops = plan_.operations;
        result.outcomes.resize(ops.size());
        std::size_t index = 0;
        while (index < ops.size() && !result.stopped) {
            // The last batch may be short: 2500 operations with a batch of 1024 end at 1024, 2048
            // and 2500. A batch of 0 counts as 1, since otherwise end would equal index and the
            // outer loop would never move on.
            const std::size_t end = std::min(ops.size(), index + std::max<std::size_t>(1, options_.batch));
            announce(index, end);
            for (; index < end; ++index) {
                // On a stop, index stays on the operation not yet begun, so the loops below close
                // it in the record and mark it skipped.
                if (options_.stop.stop_requested()) {
                    result.stopped = true;
                    break;
                }
                auto& outcome = result.outcomes[index];
                outcome = perform(ops[index]);
                note(index, outcome);
                count(result, outcome);
                if (options_.progress) options_.progress(index + 1, ops.size());
                if (options_.observer && !options_.observer(ops[index], outcome)) {
                    result.stopped = true;
                    // This operation is already performed and noted; without the step forward the
                    // loops below would record it as failed and overwrite its outcome.
                    ++index;
                    break;
                }
            }
            // Operations written ahead that will not be done are closed in the record too.
            if (result.stopped && options_.recorder)
                for (std::size_t i = index; i < end; ++i)
                    options_.recorder->failed(seq_of_[i], "the run ended before this operation");
        }
        // These get an outcome but are not counted: when 10 operations are stopped after 4, the
        // three counters add up to 4 while outcomes holds 10.
        for (std::size_t i = index; i < ops.size(); ++i)
            result.outcomes[i] = skipped("the run ended before this operation");
        if (options_.recorder)
            options_.recorder->finish(result.stopped ? RunState::Stopped : RunState::Finished);
        return result;
    }

private:
    void announce(std::size_t begin, std::size_t end) {
        if (!options_.recorder) return;
        std::vector<RecordedOperation> records;
        records.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            const auto& op = plan_.operations[i];
            RecordedOperation r;
            r.kind = op.kind;
            r.source = op.source;
            r.target = op.target;
            r.identity = op.expected;
            records.push_back(std::move(r));
        }
        const std::size_t first = options_.recorder->announce(records);
        if (seq_of_.size() < plan_.operations.size()) seq_of_.resize(plan_.operations.size());
        // The recorder returns the first number only and the rest follow on: with first 7 and
        // begin 1024, operation 1026 gets 9.
        for (std::size_t i = begin; i < end; ++i)
            seq_of_[i] = first + (i - begin);
    }

    void note(std::size_t index, const OperationOutcome& outcome) {
        if (!options_.recorder) return;
        const std::size_t seq = seq_of_[index];
        // The record has no state for a skipped operation, so it is written as failed, with the
        // reason for the skip.
        if (outcome.status != Status::Done) {
            options_.recorder->failed(seq, outcome.detail);
            return;
        }
        const auto& op = plan_.operations[index];
        std::optional<std::string> target;
        // Trash has no target in the plan, so its place in the bin is passed on here; a move that
        // got its planned name passes nothing.
        if (outcome.target != op.target) target = outcome.target;
        options_.recorder->done(seq, std::move(target), result_identity_);
    }

    static void count(RunResult& result, const OperationOutcome& outcome) {
        switch (outcome.status) {
        case Status::Done:
            ++result.done;
            break;
        case Status::Skipped:
            ++result.skipped;
            break;
        case Status::Failed:
            ++result.failed;
            break;
        }
    }

    OperationOutcome perform(const PlannedOperation& op) {
        // Cleared first, so that the identity left by the operation before is not recorded for
        // this one.
        result_identity_.reset();
        if (op.kind != OperationKind::PlaceIcon)
            for (const std::string* path : {&op.source, &op.target})
                if (!path->empty())
                    if (auto why = platform::acting_path_refusal(common::to_path(*path)))
                        return {Status::Failed, std::move(*why), {}};
        switch (op.kind) {
        case OperationKind::CreateFolder:
            return create_folder(op);
        case OperationKind::Move:
        case OperationKind::Rename:
        case OperationKind::Restore:
            return move(op);
        case OperationKind::Trash:
            return trash(op);
        case OperationKind::Copy:
            return copy(op);
        case OperationKind::Delete:
            return remove(op);
        case OperationKind::RemoveFolder:
            return remove_folder(op);
        case OperationKind::PlaceIcon:
            return skipped("not a file operation");
        }
        return skipped("unknown operation");
    }

    OperationOutcome create_folder(const PlannedOperation& op) {
        const fs::path folder = common::to_path(op.source);
        std::error_code ec;
        // symlink_status does not follow links, so a link to a folder does not pass for the folder
        // and goes on to create_directory.
        if (fs::is_directory(fs::symlink_status(folder, ec))) return skipped("the folder exists already");
        if (!fs::create_directory(folder, ec)) {
            // create_directory gives false without an error when a folder is already there, behind
            // a link or made since the check; an error is set so that the failure has a message of
            // its own.
            if (!ec) ec = std::make_error_code(std::errc::file_exists);
            return failed(ec);
        }
        // The folder's identity, so that undo removes this folder and no other of its name.
        result_identity_ = platform::read_file_identity(folder);
        return {Status::Done, {}, op.target};
    }

    // Tries the planned target, then counted names until one is free. With a prefix ending in
    // "photo (", the suffix ").jpg" and next 2, a taken target leads to "photo (2).jpg", then
    // "photo (3).jpg".
    OperationOutcome move(const PlannedOperation& op) {
        if (auto why = differs_from_plan(op)) return skipped(*why);
        const fs::path from = common::to_path(op.source);
        std::string target = op.target;
        int next = op.count_on ? op.count_on->next : 0;
        // Both ends through the folders just checked, so that a swap for a link since changes nothing.
        platform::HeldPath held_from;
        if (auto why = platform::hold_for_acting(from, held_from))
            return {Status::Failed, std::move(*why), {}};
        for (int attempt = 0;; ++attempt) {
            platform::HeldPath held_to;
            if (auto why = platform::hold_for_acting(common::to_path(target), held_to))
                return {Status::Failed, std::move(*why), {}};
            std::error_code ec = platform::rename_no_replace(held_from.path(), held_to.path());
            bool copied = false;
            // A rename cannot cross volumes, so the file is copied over instead. An error from
            // that goes through the same tests below, so a name found taken there is counted on as
            // well.
            if (ec == std::errc::cross_device_link) {
                ec = common::move_file(held_from.path(), held_to.path());
                copied = true;
            }
            if (!ec) {
                // The copy is a new file with an identity of its own; after a plain rename this
                // stays empty and the record falls back on the source's identity.
                if (copied) result_identity_ = platform::read_file_identity(common::to_path(target));
                if (op.kind == OperationKind::Restore) bin_.forget_restored(from);
                return {Status::Done, {}, target};
            }
            if (ec != std::errc::file_exists) return failed(ec);
            // Attempt 0 is the planned target, so up to 1000 counted names are tried before the
            // file is left where it is.
            if (!op.count_on || attempt >= MAX_COUNT_ON)
                return skipped(std::string(NAME_TAKEN_AT_DESTINATION));
            target = op.count_on->prefix + std::to_string(next++) + op.count_on->suffix;
        }
    }

    OperationOutcome trash(const PlannedOperation& op) {
        if (auto why = differs_from_plan(op)) return skipped(*why);
        // The bin chooses the place and gives it back here; it becomes the outcome's target.
        fs::path in_bin;
        if (const auto ec = bin_.move_to_recycle_bin(common::to_path(op.source), in_bin)) return failed(ec);
        return {Status::Done, {}, common::to_utf8(in_bin)};
    }

    OperationOutcome copy(const PlannedOperation& op) {
        if (auto why = differs_from_plan(op)) return skipped(*why);
        platform::HeldPath held_from, held_to;
        if (auto why = platform::hold_for_acting(common::to_path(op.source), held_from))
            return {Status::Failed, std::move(*why), {}};
        if (auto why = platform::hold_for_acting(common::to_path(op.target), held_to))
            return {Status::Failed, std::move(*why), {}};
        if (const auto ec = common::copy_file_keep_times(held_from.path(), held_to.path())) {
            if (ec == std::errc::file_exists) return skipped(std::string(NAME_TAKEN_AT_DESTINATION));
            return failed(ec);
        }
        result_identity_ = platform::read_file_identity(common::to_path(op.target));
        return {Status::Done, {}, op.target};
    }

    OperationOutcome remove(const PlannedOperation& op) {
        if (auto why = differs_from_plan(op)) return skipped(*why);
        const fs::path file = common::to_path(op.source);
        // Through the folder just checked, so that a swap for a link since changes nothing.
        platform::HeldPath held;
        if (auto why = platform::hold_for_acting(file, held)) return {Status::Failed, std::move(*why), {}};
        std::error_code ec;
        // fs::remove gives false without an error when the file is already gone; that is turned
        // into an error so that it is not reported as deleted.
        if (options_.remove_file)
            ec = options_.remove_file(file);
        else if (!fs::remove(held.path(), ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) return failed(ec);
        return {Status::Done, {}, op.target};
    }

    OperationOutcome remove_folder(const PlannedOperation& op) {
        if (auto why = differs_from_plan(op)) return skipped(*why);
        std::error_code ec;
        // remove() takes away an empty folder only; one that holds something again stays.
        const fs::path folder = common::to_path(op.source);
        if (!fs::remove(folder, ec)) {
            // Windows' own code for a folder that is not empty (ERROR_DIR_NOT_EMPTY) reaches us
            // as a system error that compares equal to no errc, so the folder itself is asked.
            std::error_code probe;
            // is_empty answers false when it fails, which would read as a folder holding
            // something; testing probe last makes such a folder a failure and not a skip.
            const bool holds_something =
                ec && fs::is_directory(folder, probe) && !fs::is_empty(folder, probe) && !probe;
            if (ec == std::errc::directory_not_empty || holds_something)
                return skipped("the folder is not empty");
            return failed(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
        }
        return {Status::Done, {}, op.target};
    }

    const RunPlan& plan_;
    const ExecutionOptions& options_;
    platform::RecycleBin& bin_;
    // Record numbers by index in the plan; stays empty when there is no recorder.
    std::vector<std::size_t> seq_of_;
    std::optional<platform::FileIdentity> result_identity_;
};

} // namespace

// The Executor keeps references to the plan and the options, which is sound because it lives only
// within this call.
RunResult execute_plan(const RunPlan& plan, const ExecutionOptions& options) {
    try {
        return Executor(plan, options).run();
    } catch (const std::exception& e) {
        // Only memory can run out here; what was done so far stays done.
        RunResult result;
        result.stopped = true;
        result.outcomes.assign(plan.operations.size(), OperationOutcome{Status::Failed, e.what(), {}});
        return result;
    }
}

} // namespace tessaly::runs
