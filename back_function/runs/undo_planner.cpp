#include "back_function/runs/undo_planner.hpp"

#include <set>
#include <unordered_map>

#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/killed_moves.hpp"
#include "back_function/runs/run_report.hpp"
#include "back_function/runs/run_store.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::runs {
namespace fs = std::filesystem;

namespace {

std::optional<platform::FileIdentity> identity_of(const std::string& path) {
    return platform::read_file_identity(common::to_path(path));
}

std::string parent_of(const std::string& path) {
    return common::to_utf8(common::to_path(path).parent_path());
}

// Paths compared as the system spells them: a sort's target is written with "/" (its
// destination, "/" and the name) while a folder listing on Windows gives back-slashes; on Linux
// this changes nothing.
class PathSet {
public:
    static std::string key(const std::string& path) {
        return common::to_utf8(common::to_path(path).make_preferred());
    }
    void insert(const std::string& path) { paths_.insert(key(path)); }
    bool contains(const std::string& path) const { return paths_.contains(key(path)); }
    auto begin() const { return paths_.begin(); }
    auto end() const { return paths_.end(); }

private:
    std::set<std::string> paths_;
};

class UndoPlanner {
public:
    // `finishing`: an earlier undo of the run was killed or stopped; files it took back already
    // are passed over, and what is left is taken back.
    UndoPlanner(const RunSummary& run, const UndoPlanOptions& options, bool finishing)
        : options_(options), finishing_(finishing) {
        plan_.tool = "undo";
        plan_.settings = config::Json{{"undo_of", run.id}, {"tool", run.tool}};
    }

    RunPlan take(const std::vector<RecordedOperation>& ops) {
        std::size_t looked_at = 0;
        for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
            // A stop ends the walk but not the result: the plan made so far is returned, covering
            // the newest operations only.
            if (options_.stop.stop_requested()) break;
            plan_one(*it);
            if (options_.progress) options_.progress(++looked_at, ops.size());
        }
        // Moves the plan out, so a planner serves for one call.
        return std::move(plan_);
    }

private:
    void keep(const std::string& path, std::string reason) {
        plan_.kept.push_back({path, std::move(reason)});
    }

    // The file at `path` once the steps planned so far are done: one an earlier step brings there
    // (a run's chain or cycle of renames is taken back link by link), else the one there now.
    std::optional<platform::FileIdentity> identity_at(const std::string& path) const {
        if (const auto it = arriving_ids_.find(path); it != arriving_ids_.end()) return it->second;
        return identity_of(path);
    }

    // Answers for the moment the plan has reached, not for the disk as it is. If the run renamed b
    // to c and then a to b, the undo first plans b back to a; b still exists on disk, but
    // `leaving_` has it, so c can go back to b. `arriving_` is asked first because a place that
    // was left may have been filled again.
    bool occupied(const std::string& path) const {
        if (arriving_.contains(path)) return true;
        if (leaving_.contains(path)) return false;
        std::error_code ec;
        // `symlink_status` does not follow links, so a link whose target is missing still takes up
        // the name.
        return fs::exists(fs::symlink_status(common::to_path(path), ec));
    }

    bool folder_there(const std::string& folder) const {
        // Asked before `removed_`, since the plan may remove a folder and later need it again; the
        // making is then the newer step.
        if (made_.contains(folder)) return true;
        if (removed_.contains(folder)) return false;
        std::error_code ec;
        return fs::is_directory(common::to_path(folder), ec);
    }

    // The folders missing on the way to `folder`, made again parent first.
    void make_folders_for(const std::string& folder) {
        // Climbs until a folder exists or is already planned, then plans the missing ones in
        // reverse. With only "x" there, "x/a/b" collects "x/a/b" and "x/a", and plans "x/a" first.
        std::vector<std::string> missing;
        for (std::string f = folder; !f.empty() && !folder_there(f); f = parent_of(f)) {
            missing.push_back(f);
            // A root is its own parent; without this a missing root would loop forever.
            if (parent_of(f) == f) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            PlannedOperation op;
            op.kind = OperationKind::CreateFolder;
            op.source = *it;
            op.label = "undo";
            op.reason = "its former folder is gone; made again";
            plan_.operations.push_back(std::move(op));
            made_.insert(*it);
        }
    }

    // Whether the folder holds nothing but what this undo takes out of it.
    bool empty_after_undo(const std::string& folder) const {
        std::error_code ec;
        for (fs::directory_iterator it(common::to_path(folder), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string path = common::to_utf8(it->path());
            if (!leaving_.contains(path) && !removed_.contains(path)) return false;
        }
        const std::string folder_key = PathSet::key(folder);
        for (const auto& path : arriving_)
            if (parent_of(path) == folder_key) return false;
        return !ec;
    }

    // Where the file of a done (or, after a crash, perhaps done) operation is now, if it is the
    // file the run left there; else the reason it is left alone.
    std::optional<std::string> check_result(const RecordedOperation& op, const std::string& at) {
        const auto now = identity_at(at);
        if (op.state == OperationState::Pending) {
            // Written before it was done, never confirmed: the run ended in between. The file at
            // the result is the one the run moved there, or the copy it made there across volumes.
            if (same_file_or_its_copy(now, op.identity)) return std::nullopt;
            const auto at_source = identity_of(op.source);
            if (at_source && op.identity && at_source->same_file(*op.identity))
                return "not done: the run ended before this file was reached";
            return "the run ended during this operation; the file is at neither place";
        }
        const auto expected = op.expected_result();
        if (!now) return "gone since the run";
        if (!expected) return std::nullopt;
        if (!now->same_file(*expected)) return "another file has its name since the run";
        if (!(*now == *expected)) return "changed since the run";
        return std::nullopt;
    }

    void plan_one(const RecordedOperation& op) {
        if (op.state == OperationState::Failed) return; // never done: nothing to take back
        switch (op.kind) {
        case OperationKind::CreateFolder:
            return undo_create_folder(op);
        case OperationKind::RemoveFolder:
            return undo_remove_folder(op);
        case OperationKind::Delete:
            if (op.state == OperationState::Pending && identity_of(op.source)) {
                keep(op.source, "not done: the run ended before this file was reached");
                return;
            }
            keep(op.source, "deleted for good: cannot be undone");
            return;
        case OperationKind::Trash:
            return undo_trash(op);
        case OperationKind::Copy:
            return undo_copy(op);
        case OperationKind::Move:
        case OperationKind::Rename:
        case OperationKind::Restore:
            return undo_move(op);
        case OperationKind::PlaceIcon:
            return; // only ever previewed, never recorded
        }
    }

    // An earlier undo took this file back already: it is at its former place as it left it
    // (renamed back, or copied back across volumes), and no longer where the run put it.
    bool back_already(const RecordedOperation& op) const {
        if (!finishing_ || arriving_.contains(op.source)) return false;
        const auto at_source = identity_of(op.source);
        return same_file_or_its_copy(at_source, op.identity) ||
               same_file_or_its_copy(at_source, op.expected_result());
    }

    // A killed undo copied the file back across volumes and was stopped before it deleted the
    // file where the run had put it: the file is whole under both names.
    bool whole_under_both_names(const RecordedOperation& op, const platform::FileIdentity& at_target) const {
        if (!finishing_ || arriving_.contains(op.source)) return false;
        const auto at_source = identity_of(op.source);
        return at_source && copy_across_volumes(*at_source, at_target) &&
               common::same_content(common::to_path(op.source), common::to_path(op.target));
    }

    void undo_move(const RecordedOperation& op) {
        const auto at_target = identity_at(op.target);
        if (!(at_target && op.expected_result() && at_target->same_file(*op.expected_result())) &&
            back_already(op))
            return;
        if (auto why = check_result(op, op.target)) {
            keep(op.state == OperationState::Pending ? op.source : op.target, *why);
            return;
        }
        const auto now = identity_at(op.target);
        if (op.kind == OperationKind::Restore) {
            // Taken out of the recycle bin: it goes back in.
            PlannedOperation back;
            back.kind = OperationKind::Trash;
            back.source = op.target;
            back.label = "undo";
            back.reason = "back into " + recycle_bin_text();
            back.expected = now;
            leaving_.insert(op.target);
            plan_.operations.push_back(std::move(back));
            return;
        }
        if (now && whole_under_both_names(op, *now)) {
            PlannedOperation extra;
            extra.kind = OperationKind::Delete;
            extra.source = op.target;
            extra.label = "undo";
            extra.reason = "copied back already to " + op.source + "; this copy of it is removed";
            extra.expected = now;
            leaving_.insert(op.target);
            plan_.operations.push_back(std::move(extra));
            return;
        }
        if (occupied(op.source)) {
            keep(op.target, "its former place " + op.source + " is taken; nothing is replaced");
            return;
        }
        make_folders_for(parent_of(op.source));
        PlannedOperation back;
        back.kind = op.kind;
        back.source = op.target;
        back.target = op.source;
        back.label = "undo";
        back.reason = op.kind == OperationKind::Rename ? "renamed back" : "moved back";
        back.expected = now;
        leaving_.insert(op.target);
        arriving_.insert(op.source);
        arriving_ids_.erase(op.target);
        if (now) arriving_ids_[op.source] = *now;
        plan_.operations.push_back(std::move(back));
    }

    void undo_trash(const RecordedOperation& op) {
        if (op.state == OperationState::Pending) {
            if (identity_of(op.source))
                keep(op.source, "not done: the run ended before this file was reached");
            else
                keep(op.source, "the run ended while this file went into " + recycle_bin_text() +
                                    "; restore it from there");
            return;
        }
        if (op.target.empty()) {
            keep(op.source, "in " + recycle_bin_text() + ", which did not say where; restore it from there");
            return;
        }
        if (auto why = check_result(op, op.target)) {
            keep(op.target, *why == "gone since the run" ? "no longer in " + recycle_bin_text() : *why);
            return;
        }
        if (occupied(op.source)) {
            keep(op.target, "its former place " + op.source + " is taken; nothing is replaced");
            return;
        }
        make_folders_for(parent_of(op.source));
        PlannedOperation back;
        back.kind = OperationKind::Restore;
        back.source = op.target;
        back.target = op.source;
        back.label = "undo";
        back.reason = "put back from " + recycle_bin_text();
        back.expected = identity_of(op.target);
        arriving_.insert(op.source);
        plan_.operations.push_back(std::move(back));
    }

    // A copy is taken back by putting it into the recycle bin, while it is still the copy the run
    // made: the source never moved, and nothing is deleted for good.
    void undo_copy(const RecordedOperation& op) {
        if (op.state == OperationState::Pending && !identity_of(op.target)) {
            keep(op.source, "not done: the run ended before this file was reached");
            return;
        }
        if (auto why = check_result(op, op.target)) {
            keep(op.target, "the copy is " + *why);
            return;
        }
        PlannedOperation back;
        back.kind = OperationKind::Trash;
        back.source = op.target;
        back.label = "undo";
        back.reason = "the copy goes into " + recycle_bin_text();
        back.expected = identity_of(op.target);
        leaving_.insert(op.target);
        plan_.operations.push_back(std::move(back));
    }

    // The run made the folder before filling it, so in newest-first order its files have already
    // been planned out when this is reached.
    void undo_create_folder(const RecordedOperation& op) {
        const auto now = identity_of(op.source);
        if (!now) return; // gone already
        // A folder written ahead and not confirmed was missing when the run was planned, so the
        // run made it; one that holds nothing of anyone else's may go.
        if (op.state == OperationState::Done && op.result_identity && !now->same_file(*op.result_identity)) {
            keep(op.source, "another folder has its name since the run");
            return;
        }
        if (!empty_after_undo(op.source)) {
            keep(op.source, "folder made by the run, not empty: kept");
            return;
        }
        PlannedOperation remove;
        remove.kind = OperationKind::RemoveFolder;
        remove.source = op.source;
        remove.label = "undo";
        remove.reason = "made by the run, empty again";
        remove.expected = now;
        // Lets the parent go too: for a run that made A and then A/B, A/B is removed first and no
        // longer counts as content of A.
        removed_.insert(op.source);
        plan_.operations.push_back(std::move(remove));
    }

    void undo_remove_folder(const RecordedOperation& op) {
        // Also covers a removal that never took place, and a folder already planned again for a
        // file.
        if (folder_there(op.source)) return;
        make_folders_for(op.source);
    }

    const UndoPlanOptions& options_;
    const bool finishing_;
    RunPlan plan_;
    PathSet leaving_;  // paths this undo takes a file away from
    PathSet arriving_; // paths this undo puts a file at
    std::unordered_map<std::string, platform::FileIdentity> arriving_ids_; // which file arrives there
    PathSet made_;                                                         // folders this undo makes
    PathSet removed_;                                                      // folders this undo removes
};

} // namespace

std::optional<std::int64_t> run_to_undo_next(RunStore& store, const std::optional<std::string>& tool) {
    if (const auto unfinished = store.run_with_unfinished_undo(tool)) return unfinished;
    return store.last_undoable_run(tool);
}

UndoPlanResult plan_undo(RunStore& store, std::int64_t run_id, const UndoPlanOptions& options) {
    UndoPlanResult result;
    const auto run = store.run(run_id);
    if (!run) {
        result.refusal = "there is no run " + std::to_string(run_id) + " in the record";
        return result;
    }
    if (run->state == RunState::Running) {
        result.refusal = "run " + std::to_string(run_id) + " is still running";
        return result;
    }
    bool finishing = false;
    if (run->undone_by) {
        const auto undo = store.run(*run->undone_by);
        const std::string by = std::to_string(*run->undone_by);
        if (undo && undo->state == RunState::Running) {
            result.refusal = "run " + std::to_string(run_id) + " is being undone, by run " + by;
            return result;
        }
        if (!undo || undo->state == RunState::Finished) {
            result.refusal = "run " + std::to_string(run_id) + " was undone already, by run " + by;
            return result;
        }
        finishing = true; // that undo was killed or stopped: what it left is taken back now
    }
    const auto ops = store.operations(run_id);
    result.plan = UndoPlanner(*run, options, finishing).take(ops);
    result.finishing = finishing;
    return result;
}

} // namespace tessaly::runs
