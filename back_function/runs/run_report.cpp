/*
 * Turns plans, their results and recorded runs into lines for people and JSON for programs;
 * nothing here changes or stores anything. The plan functions take a RunPlan with an optional
 * RunResult and match outcomes to operations by index. The run functions work from a RunSummary
 * alone. Text lines use the wording defined here, while the JSON keeps to the names from kind_name
 * and state_name, except for the outcome words, which both forms share.
 */
#include "back_function/runs/run_report.hpp"

#include <chrono>
#include <cstdio>

#include "back_function/common/utf8.hpp"
#include "platform/file_times.hpp"
#include "platform/recycle_bin.hpp"

namespace tessaly::runs {
namespace {

std::string outcome_words(const OperationOutcome& outcome) {
    switch (outcome.status) {
    case OperationOutcome::Status::Done:
        return "done";
    case OperationOutcome::Status::Skipped:
        return "skipped";
    case OperationOutcome::Status::Failed:
        return "failed";
    }
    // A status outside the three cases ends here as an empty string.
    return "";
}

// The colon appears only when both parts are there: label "Photos" and reason "by type" give
// "Photos: by type", and either one alone stands by itself. When both are empty the result is
// empty, and plan_lines then leaves the brackets out.
std::string why(const PlannedOperation& op) {
    if (op.label.empty()) return op.reason;
    if (op.reason.empty()) return op.label;
    return op.label + ": " + op.reason;
}

} // namespace

std::string recycle_bin_text() {
    return std::string(platform::recycle_bin_words().in_text);
}

// This is the wording for an action still to do; counts_text keeps its own table of past forms. A
// new kind needs an entry in both, or it reads as "unknown" here and goes unmentioned there.
std::string action_words(OperationKind kind) {
    switch (kind) {
    case OperationKind::CreateFolder:
        return "create folder";
    case OperationKind::Move:
        return "move";
    case OperationKind::Rename:
        return "rename";
    case OperationKind::Copy:
        return "copy";
    case OperationKind::Trash:
        return "put into " + recycle_bin_text();
    case OperationKind::Restore:
        return "take out of " + recycle_bin_text();
    case OperationKind::Delete:
        return "delete for good";
    case OperationKind::RemoveFolder:
        return "remove empty folder";
    case OperationKind::PlaceIcon:
        return "place icon";
    }
    return "unknown";
}

std::vector<std::string> plan_lines(const RunPlan& plan, const RunResult* result) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < plan.operations.size(); ++i) {
        const auto& op = plan.operations[i];
        std::string line = action_words(op.kind) + "  " + op.source;
        // A result may hold fewer outcomes than the plan has operations; an operation past their
        // end is shown as planned, without a bracket.
        const OperationOutcome* outcome =
            result && i < result->outcomes.size() ? &result->outcomes[i] : nullptr;
        // Where the file really went wins over where it was meant to go, so a target changed
        // during the run is the one shown.
        const std::string& target = outcome && !outcome->target.empty() ? outcome->target : op.target;
        if (!target.empty() && op.kind != OperationKind::Trash) line += " -> " + target;
        if (const auto reason = why(op); !reason.empty()) line += "  (" + reason + ")";
        if (outcome) {
            line += "  [" + outcome_words(*outcome);
            if (!outcome->detail.empty()) line += ": " + outcome->detail;
            line += "]";
        }
        lines.push_back(common::plain_line_text(line));
    }
    // Names may hold any bytes: each line is made safe for a terminal and kept to one line.
    for (const auto& kept : plan.kept)
        lines.push_back(common::plain_line_text("stays  " + kept.path + "  (" + kept.reason + ")"));
    for (const auto& caution : plan.cautions)
        lines.push_back(common::plain_line_text("Caution: " + caution));
    // After a run, the totals are what it did; before, what it would do.
    PlanTotals totals = plan_totals(plan);
    // The totals come from a copy of the plan cut down to the operations that were done, so
    // plan_totals serves both cases. With outcomes Done, Failed, Done, two operations are counted.
    // The kept files stay in the copy.
    if (result) {
        RunPlan done = plan;
        done.operations.clear();
        for (std::size_t i = 0; i < plan.operations.size() && i < result->outcomes.size(); ++i)
            if (result->outcomes[i].status == OperationOutcome::Status::Done)
                done.operations.push_back(plan.operations[i]);
        totals = plan_totals(done);
    }
    for (auto& line : totals_lines(totals, result ? Tense::Done : Tense::Planned))
        lines.push_back(std::move(line));
    return lines;
}

// The totals here count the planned operations with or without a result; what became of each is in
// its own "outcome", which is absent when the result does not reach that far.
config::Json plan_json(const RunPlan& plan, const RunResult* result) {
    using config::Json;
    // Made an array from the start, so a plan without operations gives an empty list and not null.
    Json operations = Json::array();
    for (std::size_t i = 0; i < plan.operations.size(); ++i) {
        const auto& op = plan.operations[i];
        Json entry{{"action", std::string(kind_name(op.kind))}, {"source", op.source}};
        if (!op.target.empty()) entry["destination"] = op.target;
        entry["label"] = op.label;
        entry["reason"] = op.reason;
        if (result && i < result->outcomes.size()) {
            const auto& outcome = result->outcomes[i];
            entry["outcome"] = outcome_words(outcome);
            // Replaces the planned destination set above, or adds one where the plan had none.
            if (!outcome.target.empty()) entry["destination"] = outcome.target;
            if (!outcome.detail.empty()) entry["detail"] = outcome.detail;
        }
        operations.push_back(std::move(entry));
    }
    Json kept = Json::array();
    for (const auto& k : plan.kept)
        kept.push_back(Json{{"path", k.path}, {"reason", k.reason}});
    const PlanTotals totals = plan_totals(plan);
    Json counts = Json::object();
    for (const auto& [kind, n] : totals.by_kind)
        counts[std::string(kind_name(kind))] = n;
    counts["kept"] = plan.kept.size();
    // Labels get an object of their own, so a label that happens to read like a kind name or
    // "kept" cannot overwrite a count in the totals.
    Json by_label = Json::object();
    for (const auto& [label, n] : totals.by_label)
        by_label[label] = n;
    return Json{{"tool", plan.tool},
                {"settings", plan.settings},
                {"operations", std::move(operations)},
                {"kept", std::move(kept)},
                {"cautions", plan.cautions},
                {"totals", std::move(counts)},
                {"by_label", std::move(by_label)}};
}

// Counts of zero are left out and the rest are joined with commas: two moves, one folder and one
// failure give "2 moved, 1 folder created, 1 not done". Failed and pending operations are counted
// without regard to kind. "nothing done" appears only when every count is zero, so a run of three
// failures reads "3 not done".
std::string counts_text(const RunSummary& run) {
    const std::string into_bin = "put into " + recycle_bin_text(),
                      out_of_bin = "taken out of " + recycle_bin_text();
    // The order of this table is the order of the words in the text.
    const struct {
        OperationKind kind;
        std::string one;
        std::string many;
    } WORDS[] = {
        {OperationKind::Move, "moved", "moved"},
        {OperationKind::Rename, "renamed", "renamed"},
        {OperationKind::Copy, "copied", "copied"},
        {OperationKind::CreateFolder, "folder created", "folders created"},
        {OperationKind::Trash, into_bin, into_bin},
        {OperationKind::Restore, out_of_bin, out_of_bin},
        {OperationKind::Delete, "deleted for good", "deleted for good"},
        {OperationKind::RemoveFolder, "folder removed", "folders removed"},
        {OperationKind::PlaceIcon, "icon placed", "icons placed"},
    };
    std::string text;
    const auto add = [&](std::size_t n, const std::string& words) {
        if (n == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(n) + " " + words;
    };
    for (const auto& w : WORDS) {
        const std::size_t n = run.count(w.kind, OperationState::Done);
        add(n, n == 1 ? w.one : w.many);
    }
    add(run.count(OperationState::Failed), "not done");
    add(run.count(OperationState::Pending), "unconfirmed");
    return text.empty() ? "nothing done" : text;
}

// A time that cannot be converted is printed from a default LocalDateTime instead of failing the
// whole line.
std::string local_time_text(std::int64_t unix_ms) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(unix_ms));
    const auto local = platform::to_local_time(when).value_or(platform::LocalDateTime{});
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
    return buf;
}

std::string run_line(const RunSummary& run) {
    char head[96];
    // With each field at its set width the head takes 53 characters. Longer values push the
    // columns to the right, and snprintf stops at the buffer's end. The counts and undo notes are
    // joined on as strings, so they are not bound by its size.
    std::snprintf(head, sizeof head, "%6lld  %-10s  %s  %-10s  ", static_cast<long long>(run.id),
                  run.tool.c_str(), local_time_text(run.started_ms).c_str(),
                  std::string(state_name(run.state)).c_str());
    std::string line = head + counts_text(run);
    if (run.undo_of) line += "  (undo of run " + std::to_string(*run.undo_of) + ")";
    if (run.undone_by) line += "  (undone by run " + std::to_string(*run.undone_by) + ")";
    return line;
}

config::Json run_json(const RunSummary& run) {
    using config::Json;
    Json counts = Json::object();
    // Nested by kind, then state; a pair the run never had is simply absent.
    for (const auto& [key, n] : run.counts)
        counts[std::string(kind_name(key.first))][std::string(state_name(key.second))] = n;
    // The keys are the same for every run: a value that is not there, such as the finish time of
    // an open run, is written as null.
    Json j{{"id", run.id},
           {"tool", run.tool},
           {"started", local_time_text(run.started_ms)},
           {"started_ms", run.started_ms},
           {"finished_ms", run.finished_ms ? Json(*run.finished_ms) : Json()},
           {"state", std::string(state_name(run.state))},
           {"settings", run.settings},
           {"counts", std::move(counts)},
           {"undo_of", run.undo_of ? Json(*run.undo_of) : Json()},
           {"undone_by", run.undone_by ? Json(*run.undone_by) : Json()}};
    return j;
}

} // namespace tessaly::runs
