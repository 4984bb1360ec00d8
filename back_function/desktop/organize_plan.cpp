/*
 * Previews an organizer run by sending the configuration through the shared rule walk with steps
 * that write operations into a plan and leave the disk alone. The folder listing goes into
 * walk_rules, which calls back for each move and placement. These calls add to the plan and to a
 * planned tree, so later rules see the effect of earlier ones. When the walk is over, its
 * WalkState tells which listed files were taken, and the rest go into the plan as kept, with a
 * reason.
 */
#include "back_function/desktop/organize_plan.hpp"

#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "back_function/common/paths.hpp"
#include "back_function/desktop/rule_walk.hpp"
#include "back_function/runs/planned_tree.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::desktop {
namespace fs = std::filesystem;
using config::Json;

namespace {

std::string label_of(const RuleAt& rule) {
    return "rule " + std::to_string(rule.number);
}

// The preview: each step notes what the run would do, and the desktop is left as it is.
class PlanningSteps final : public RunSteps {
public:
    PlanningSteps(runs::RunPlan& plan, platform::DesktopListView& view, const DesktopPlanOptions& options)
        : plan_(plan), view_(view), options_(options) {}

    void log(const std::string&) override {}
    void warn(const std::string& line) override {
        // The set remembers what has been said; the plan's list keeps the order in which the
        // cautions first came up.
        if (cautions_.insert(line).second) plan_.cautions.push_back(line);
    }
    std::optional<platform::ListViewHandle> find_list_view() override {
        return view_.get_desktop_listview_handle();
    }
    platform::DesktopItems read_items(platform::ListViewHandle handle) override {
        // The run reads the icons again after its moves; the moved files then have none.
        if (!items_) items_ = view_.get_all_desktop_items(handle);
        // Works on a copy, so the first reading stays whole and the names moved so far are taken
        // out afresh at each call.
        platform::DesktopItems items = *items_;
        for (const auto& name : moved_)
            items.erase(name);
        return items;
    }

    // Foresees each file's outcome from the planned tree. One outcome per file comes back in the
    // order given, even when the folder cannot be made, because the walk builds its report and its
    // set of moved names from them.
    std::vector<Outcome> move(const std::vector<fs::path>& files, const RuleAt& rule) override {
        std::vector<Outcome> outcomes;
        const fs::path destination = common::to_path(rule.destination);
        bool ready = false;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path& file = files[i];
            const std::string name = common::to_utf8(file.filename());
            const fs::path target = destination / file.filename();
            // A taken name fails this file alone. It is not marked as moved, so a later rule may
            // still take it up.
            if (tree_.exists(target)) {
                outcomes.push_back({name, false, "File already exists", {}, {}});
                continue;
            }
            if (!ready) {
                // As the run does: the folder and its missing parents are made just before the first move.
                std::vector<fs::path> missing; // deepest first
                fs::path present = destination;
                // Climbs to the nearest path that exists: for a/b/c with just a present, missing
                // becomes a/b/c, a/b and present ends as a. A root is its own parent, so without
                // the break a missing root would loop for ever.
                for (; !present.empty() && !tree_.exists(present); present = present.parent_path()) {
                    missing.push_back(present);
                    if (present == present.parent_path()) break;
                }
                // The nearest existing path is not a folder, so nothing can be made beneath it:
                // this file and those after it fail with the same error, and no operation is
                // added.
                if (!present.empty() && tree_.exists(present) && !tree_.is_folder(present)) {
                    const std::string error = std::make_error_code(std::errc::not_a_directory).message() +
                                              ": '" + rule.destination + "'";
                    for (std::size_t j = i; j < files.size(); ++j)
                        outcomes.push_back({common::to_utf8(files[j].filename()), false, error, {}, {}});
                    break;
                }
                // Goes from the top down, so that a parent stands in the plan before its child.
                // Adding each level to the tree keeps a later rule with the same destination from
                // listing it again.
                for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
                    add(runs::OperationKind::CreateFolder, *level, {}, rule);
                    tree_.add_folder(*level);
                }
                ready = true;
            }
            add(runs::OperationKind::Move, file, common::to_utf8(target), rule);
            tree_.remove(file);
            tree_.add(target);
            moved_.insert(name);
            outcomes.push_back({name, true, std::nullopt, {}, {}});
        }
        return outcomes;
    }

    bool place(platform::ListViewHandle, const fs::path& file, int, int x, int y, const RuleAt& rule,
               const std::string& zone_name) override {
        add(runs::OperationKind::PlaceIcon, file,
            "zone \"" + zone_name + "\" at " + std::to_string(x) + ", " + std::to_string(y), rule);
        // Counting the icon as placed makes the walk mark the file as owned, so later rules pass
        // it by.
        return true;
    }
    void refresh(platform::ListViewHandle) override {}
    void progress(std::size_t done, std::size_t total) override {
        if (options_.progress) options_.progress(done, total);
    }

private:
    void add(runs::OperationKind kind, const fs::path& source, std::string target, const RuleAt& rule) {
        runs::PlannedOperation op;
        op.kind = kind;
        op.source = common::to_utf8(source);
        op.target = std::move(target);
        op.label = label_of(rule);
        op.reason = rule_test_text(*rule.rule);
        // Read from the real file, which is still at its source because the plan moves nothing.
        if (kind == runs::OperationKind::Move) op.expected = platform::read_file_identity(source);
        plan_.operations.push_back(std::move(op));
    }

    runs::RunPlan& plan_;
    platform::DesktopListView& view_;
    // Held by reference like the plan and the view, so all three must outlive the steps.
    const DesktopPlanOptions& options_;
    runs::PlannedTree tree_;
    std::optional<platform::DesktopItems> items_;
    std::set<std::string> moved_;
    std::set<std::string> cautions_;
};

} // namespace

runs::RunPlan plan_desktop_run(const Json& desktop_config, platform::DesktopListView& view,
                               const fs::path& desktop_folder, const DesktopPlanOptions& options) {
    if (!desktop_config.is_object()) throw std::runtime_error("the desktop configuration is not an object");
    runs::RunPlan plan;
    plan.tool = "desktop";
    plan.settings = Json{{"desktop_folder", common::to_utf8(desktop_folder)},
                         {"desktop_zones", desktop_config.value("desktop_zones", Json::object())},
                         {"desktop_rules", desktop_config.value("desktop_rules", Json::array())}};
    // Stands outside the try below: without a listing there is nothing to plan, so this failure
    // goes to the caller.
    const DesktopListing listing = list_desktop(desktop_folder);

    PlanningSteps steps(plan, view, options);
    WalkState state;
    state.unchanged = options.unchanged;
    bool ended_early = false;
    // An exception in a rule ends the walk but not the plan: state lives outside the try and still
    // tells what earlier rules did, and the operations noted so far stay.
    try {
        walk_rules(desktop_config, listing.files, steps, state, options.stop);
    } catch (const std::exception& e) {
        ended_early = true;
        plan.cautions.push_back(std::string("The run ends early: ") + e.what() +
                                ". What is listed before is done.");
    }

    // A file neither moved nor placed is kept with the first reason that fits: no icon list, then
    // what the last rule noted, then a general one. A file that rule 1 could not move but rule 3
    // placed is skipped here.
    for (const auto& file : listing.files) {
        const std::string name = common::to_utf8(file.filename());
        if (state.moved.contains(name) || state.positioned.contains(name)) continue;
        std::string reason;
        if (!state.list_view_found)
            reason = "the desktop's icons cannot be reached, so the run changes nothing";
        else if (const auto it = state.left_because.find(name); it != state.left_because.end())
            reason = it->second;
        else
            reason = ended_early ? "the run ends before a rule takes it up" : "no rule matches";
        plan.kept.push_back({common::to_utf8(file), std::move(reason)});
    }
    for (const auto& [path, reason] : listing.passed_over)
        plan.kept.push_back({common::to_utf8(path), reason});
    return plan;
}

} // namespace tessaly::desktop
