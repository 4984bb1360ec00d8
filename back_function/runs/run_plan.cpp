/*
 * Counts what a plan holds and words the counts for people. plan_totals fills a PlanTotals from
 * the operations and kept files, and totals_lines works from those totals alone, so the same
 * wording code serves a preview and a finished run, with the tense choosing between them.
 */
#include "back_function/runs/run_plan.hpp"

#include "platform/recycle_bin.hpp"

namespace tessaly::runs {
namespace {

// Searches from the front and appends new keys at the end, so that the counts keep the order in
// which keys were first met, which a map would lose.
void count(std::vector<std::pair<std::string, std::size_t>>& counts, const std::string& key) {
    for (auto& [k, n] : counts)
        if (k == key) {
            ++n;
            return;
        }
    counts.emplace_back(key, 1);
}

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

PlanTotals plan_totals(const RunPlan& plan) {
    PlanTotals totals;
    for (const auto& op : plan.operations) {
        ++totals.by_kind[op.kind];
        // Folder operations count by kind only: 3 folders created and 120 files moved, all
        // labelled for one group, give that label 120 and not 123.
        if (op.kind != OperationKind::CreateFolder && op.kind != OperationKind::RemoveFolder &&
            !op.label.empty())
            count(totals.by_label, op.label);
    }
    for (const auto& kept : plan.kept)
        count(totals.kept_by_reason, kept.reason);
    return totals;
}

std::vector<std::string> totals_lines(const PlanTotals& totals, Tense tense) {
    const std::string bin(platform::recycle_bin_words().in_text);
    // A plan says "would <verb> N <things><tail>", a run "N <things> <done>".
    const struct {
        OperationKind kind;
        const char* one;
        const char* many;
        const char* verb;
        std::string tail;
        std::string done;
    } KINDS[] = {
        {OperationKind::CreateFolder, "folder", "folders", "create", "", "created"},
        {OperationKind::Move, "file", "files", "move", "", "moved"},
        {OperationKind::Rename, "file", "files", "rename", "", "renamed"},
        {OperationKind::Copy, "file", "files", "copy", "", "copied"},
        {OperationKind::Trash, "file", "files", "put", " into " + bin, "put into " + bin},
        {OperationKind::Restore, "file", "files", "take", " back out of " + bin, "taken back out of " + bin},
        {OperationKind::Delete, "file", "files", "delete", " for good", "deleted for good"},
        {OperationKind::RemoveFolder, "empty folder", "empty folders", "remove", "", "removed"},
        {OperationKind::PlaceIcon, "icon", "icons", "place", "", "placed"},
    };
    const bool planned = tense == Tense::Planned;
    std::vector<std::string> lines;
    std::string actions;
    // The actions come in the order of KINDS, whatever the order in the plan; kinds without
    // operations are left out.
    for (const auto& k : KINDS) {
        const auto it = totals.by_kind.find(k.kind);
        if (it == totals.by_kind.end() || it->second == 0) continue;
        if (!actions.empty()) actions += ", ";
        const std::string things = count_of(it->second, k.one, k.many);
        // Two files for Trash read "put 2 files into" and the bin's name when planned, "2 files
        // put into" and the name when done.
        actions += planned ? k.verb + (" " + things) + k.tail : things + " " + k.done;
    }
    if (actions.empty())
        lines.push_back(planned ? "Nothing to do" : "Nothing done");
    else
        lines.push_back(planned ? "Would " + actions : actions);
    // A single label would only repeat the count above, so the breakdown needs at least two.
    if (totals.by_label.size() > 1) {
        std::string by;
        for (const auto& [label, n] : totals.by_label) {
            if (!by.empty()) by += ", ";
            by += label + ": " + std::to_string(n);
        }
        lines.push_back("By " + by);
    }
    std::size_t kept = 0;
    std::string why;
    // Reasons with 10 and 2 files add up to "12 files would stay", with both counts in the
    // brackets.
    for (const auto& [reason, n] : totals.kept_by_reason) {
        kept += n;
        if (!why.empty()) why += ", ";
        why += reason + ": " + std::to_string(n);
    }
    if (kept > 0)
        lines.push_back(count_of(kept, "file", "files") + (planned ? " would stay" : " stayed") + " (" + why +
                        ")");
    return lines;
}

} // namespace tessaly::runs
