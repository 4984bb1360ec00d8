#include "back_function/runs/run_plan.hpp"

namespace tessaly::runs {
namespace {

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
        if (op.kind != OperationKind::CreateFolder && op.kind != OperationKind::RemoveFolder && !op.label.empty())
            count(totals.by_label, op.label);
    }
    for (const auto& kept : plan.kept)
        count(totals.kept_by_reason, kept.reason);
    return totals;
}

std::vector<std::string> totals_lines(const PlanTotals& totals) {
    static constexpr struct {
        OperationKind kind;
        const char* one;
        const char* many;
        const char* verb;
    } KINDS[] = {
        {OperationKind::CreateFolder, "folder", "folders", "created"},
        {OperationKind::Move, "file", "files", "moved"},
        {OperationKind::Rename, "file", "files", "renamed"},
        {OperationKind::Copy, "file", "files", "copied"},
        {OperationKind::Trash, "file", "files", "put into the recycle bin"},
        {OperationKind::Restore, "file", "files", "taken back out of the recycle bin"},
        {OperationKind::Delete, "file", "files", "deleted for good"},
        {OperationKind::RemoveFolder, "empty folder", "empty folders", "removed"},
        {OperationKind::PlaceIcon, "icon", "icons", "placed"},
    };
    std::vector<std::string> lines;
    std::string actions;
    for (const auto& k : KINDS) {
        const auto it = totals.by_kind.find(k.kind);
        if (it == totals.by_kind.end() || it->second == 0) continue;
        if (!actions.empty()) actions += ", ";
        actions += count_of(it->second, k.one, k.many) + " " + k.verb;
    }
    lines.push_back(actions.empty() ? "Nothing to do" : actions);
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
    for (const auto& [reason, n] : totals.kept_by_reason) {
        kept += n;
        if (!why.empty()) why += ", ";
        why += reason + ": " + std::to_string(n);
    }
    if (kept > 0) lines.push_back(count_of(kept, "file stays", "files stay") + " (" + why + ")");
    return lines;
}

} // namespace tessaly::runs
