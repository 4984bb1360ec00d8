#include "back_function/runs/run_recorder.hpp"

#include <filesystem>
#include <utility>

#include "back_function/common/paths.hpp"

namespace tessaly::runs {
namespace {

// The record is read from anywhere (another working folder, the window program), so a path
// given relative to this process's working folder is written whole.
void make_absolute(std::string& path) {
    if (path.empty()) return;
    const auto p = common::to_path(path);
    if (p.is_absolute()) return;
    std::error_code ec;
    const auto whole = std::filesystem::absolute(p, ec);
    if (!ec) path = common::to_utf8(whole.lexically_normal());
}

} // namespace

RunRecorder::RunRecorder(RunStore* store, std::string tool, config::Json settings,
                         std::optional<std::int64_t> undo_of)
    : store_(store), tool_(std::move(tool)), settings_(std::move(settings)), undo_of_(undo_of) {}

RunRecorder::~RunRecorder() {
    if (!finished_) finish(RunState::Finished);
}

void RunRecorder::give_up(const std::exception& error) {
    problem_ =
        "This run is not recorded, so it cannot be undone from Tessaly: " + store_->describe_failure(error) +
        ".";
    store_->note_problem(problem_);
}

void RunRecorder::flush(std::vector<RecordedOperation> pending) {
    if (!recording()) return;
    try {
        if (!run_id_) {
            if (pending.empty()) return;
            run_id_ = store_->begin_run(tool_, settings_, undo_of_);
        }
        outcomes_.pending = std::move(pending);
        store_->write(*run_id_, outcomes_);
    } catch (const std::exception& e) {
        give_up(e);
    }
    outcomes_ = WriteBatch{};
}

std::size_t RunRecorder::announce(std::span<RecordedOperation> operations) {
    const std::size_t first = next_seq_;
    for (auto& op : operations) {
        op.seq = next_seq_++;
        make_absolute(op.source);
        make_absolute(op.target);
    }
    if (recording()) flush(std::vector<RecordedOperation>(operations.begin(), operations.end()));
    return first;
}

std::size_t RunRecorder::expect(std::span<RecordedOperation> operations) {
    const std::size_t first = announce(operations);
    // Not recording: nothing was written ahead, so each before() stands alone.
    if (recording()) expected_.insert(expected_.end(), operations.begin(), operations.end());
    return first;
}

void RunRecorder::release(std::size_t seq, const std::string& why) {
    while (!expected_.empty() && expected_.front().seq <= seq) {
        failed(expected_.front().seq, why);
        expected_.pop_front();
    }
}

void RunRecorder::close_expected(const std::string& why) {
    for (const auto& op : expected_)
        failed(op.seq, why);
    expected_.clear();
}

std::size_t RunRecorder::before(OperationKind kind, const std::string& source, const std::string& target,
                                const std::optional<platform::FileIdentity>& identity) {
    if (!expected_.empty() && recording()) {
        const RecordedOperation& next = expected_.front();
        std::string whole_source = source, whole_target = target;
        make_absolute(whole_source);
        make_absolute(whole_target);
        // Only the very operation written ahead: otherwise an undo after a crash would look for
        // the file at another place, or take it for another file.
        const bool same_identity =
            next.identity.has_value() == identity.has_value() && (!identity || *next.identity == *identity);
        if (next.kind == kind && next.source == whole_source && next.target == whole_target &&
            same_identity) {
            const std::size_t seq = next.seq;
            expected_.pop_front();
            return seq;
        }
    }
    RecordedOperation op;
    op.kind = kind;
    op.source = source;
    op.target = target;
    op.identity = identity;
    return announce(std::span<RecordedOperation>(&op, 1));
}

void RunRecorder::note_outcome(std::size_t seq) {
    if (seq != settled_) {
        settled_ahead_.insert(seq);
        return;
    }
    ++settled_;
    while (!settled_ahead_.empty() && *settled_ahead_.begin() == settled_) {
        settled_ahead_.erase(settled_ahead_.begin());
        ++settled_;
    }
    outcomes_.confirmed_through = settled_ - 1;
}

void RunRecorder::done(std::size_t seq, std::optional<std::string> target,
                       std::optional<platform::FileIdentity> result_identity) {
    changed_ = true;
    if (!recording()) return;
    // Done as written, in turn: its row stays as written, and the run's confirmation covers it.
    // That writes each operation's row once, not twice. One done ahead of an operation still open
    // is written on its row, for the confirmation cannot pass the open one.
    if (target || result_identity || seq != settled_) {
        if (target) make_absolute(*target);
        outcomes_.updates.push_back({seq, OperationState::Done, std::move(target), result_identity, {}});
    }
    note_outcome(seq);
}

void RunRecorder::failed(std::size_t seq, std::string error) {
    if (!recording()) return;
    outcomes_.updates.push_back({seq, OperationState::Failed, std::nullopt, std::nullopt, std::move(error)});
    note_outcome(seq);
}

void RunRecorder::finish(RunState state) {
    if (finished_) return;
    close_expected("the pass ended before this operation");
    finished_ = true;
    if (!recording() || !run_id_) return;
    try {
        store_->write(*run_id_, outcomes_);
        outcomes_ = WriteBatch{};
        if (forget_if_unchanged_ && !changed_ && settled_ == next_seq_) {
            // Its failures were written first, so the record itself shows that nothing changed.
            if (!store_->discard_run(*run_id_))
                store_->finish_run(*run_id_, state);
            else
                run_id_.reset();
        } else {
            store_->finish_run(*run_id_, state);
        }
        store_->note_success();
    } catch (const std::exception& e) {
        give_up(e);
    }
}

} // namespace tessaly::runs
