#include "back_function/automation/pass_plan.hpp"

#include <filesystem>
#include <vector>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/name_template.hpp"
#include "back_function/automation/pass_rules.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/runs/planned_tree.hpp"
#include "platform/file_identity.hpp"
#include "platform/safe_path.hpp"

namespace tessaly::automation {
namespace fs = std::filesystem;
using config::Json;

namespace {

std::string rule_label(const PassRule& rule) {
    return "rule " + std::to_string(rule.number);
}

std::string rule_reason(const PassRule& rule) {
    return rule.text.empty() ? "the rule tests nothing" : rule.text;
}

} // namespace

runs::RunPlan plan_pass(const std::string& target_folder, const Json& rules, Clock::time_point now) {
    return *plan_pass(target_folder, rules, PassPlanOptions{}, now); // never stopped without a stop source
}

std::optional<runs::RunPlan> plan_pass(const std::string& target_folder, const Json& rules,
                                       const PassPlanOptions& options, Clock::time_point now) {
    runs::RunPlan plan;
    plan.tool = "automation";
    plan.settings = Json{{"folder", target_folder}, {"rules", rules}};
    const fs::path folder = common::to_path(target_folder);
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        plan.cautions.push_back("Folder not found: " + target_folder);
        return plan;
    }
    if (const auto why = platform::acting_path_refusal(folder)) {
        plan.cautions.push_back(*why);
        return plan;
    }
    const std::vector<PassRule> compiled = compile_rules(rules);
    runs::PlannedTree tree;
    const auto keep = [&](const fs::path& path, const std::string& reason) {
        plan.kept.push_back({common::to_utf8(path), reason});
    };
    const auto operation = [&](runs::OperationKind kind, const fs::path& source, const fs::path& target,
                               const PassRule& rule) {
        runs::PlannedOperation op;
        op.kind = kind;
        op.source = common::to_utf8(source);
        op.target = target.empty() ? std::string() : common::to_utf8(target);
        op.label = rule_label(rule);
        op.reason = rule_reason(rule);
        if (kind != runs::OperationKind::CreateFolder) op.expected = platform::read_file_identity(source);
        plan.operations.push_back(std::move(op));
    };
    // One search for the pass, told of the same names freed and taken as the pass's own, so that it
    // gives the same names, and many files given one name cost one look each rather than one per file before.
    renaming::FreeNameSearch rename_names =
        rename_name_search([&tree, &folder](const std::string& candidate) {
            return tree.exists(folder / common::to_path(candidate));
        });
    const std::vector<fs::path> files = pass_files(folder);
    for (std::size_t done = 0; done < files.size(); ++done) {
        if (done > 0 && options.progress) options.progress(done, files.size());
        if (options.stop.stop_requested()) return std::nullopt;
        const fs::path& path = files[done];
        const std::string name = common::to_utf8(path.filename());
        FileFacts facts(path, name);
        const PassRule* found = acting_rule(compiled, facts, now);
        if (!found) {
            keep(path, "no rule matches");
            continue;
        }
        const PassRule& rule = *found;
        const std::string prefix = rule_label(rule) + ": ";
        if (common::seems_still_written(path, now, options.unchanged)) {
            keep(path, prefix + common::STILL_BEING_WRITTEN + "; taken at a later pass");
            continue;
        }
        if (rule.action == PassAction::Delete) {
            operation(runs::OperationKind::Delete, path, {}, rule);
            tree.remove(path);
            rename_names.freed(name);
        } else if (rule.action == PassAction::Trash) {
            operation(runs::OperationKind::Trash, path, {}, rule);
            tree.remove(path);
            rename_names.freed(name);
        } else if (rule.action == PassAction::Move || rule.action == PassAction::Copy) {
            const bool copy = rule.action == PassAction::Copy;
            const Json& destination = *rule.details;
            if (destination.is_null() ||
                (destination.is_string() && destination.get_ref<const std::string&>().empty())) {
                keep(path, prefix + "no destination folder is set");
                continue;
            }
            if (!destination.is_string()) {
                keep(path, prefix + "the destination is not a folder path");
                continue;
            }
            const fs::path dest = common::to_path(destination.get_ref<const std::string&>());
            std::vector<fs::path> missing;
            fs::path existing = dest;
            for (; !existing.empty() && !tree.exists(existing); existing = existing.parent_path()) {
                missing.push_back(existing);
                if (existing.parent_path() == existing) break;
            }
            // The pass could not make the folder, nor move into it: the preview says so.
            if (!existing.empty() && tree.exists(existing) && !tree.is_folder(existing)) {
                keep(path, prefix + "the destination folder " + common::to_utf8(dest) + " cannot be made: " +
                               common::to_utf8(existing) + " is not a folder");
                continue;
            }
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
                operation(runs::OperationKind::CreateFolder, *it, {}, rule);
                tree.add_folder(*it);
            }
            const auto [base, extension] = common::split_name(name);
            fs::path target = dest / path.filename();
            if (rule.clash != NameClash::Number && tree.exists(target)) {
                if (rule.clash == NameClash::Skip) {
                    keep(path, prefix + "the name is taken in the destination; left in place");
                    continue;
                }
                if (rule.clash == NameClash::KeepNewer && !modified_later(path, target)) {
                    keep(path, prefix + "the destination holds a file as new or newer; left in place");
                    continue;
                }
                operation(runs::OperationKind::Trash, target, {}, rule);
                tree.remove(target);
            }
            for (int counter = 1; tree.exists(target); ++counter)
                target = dest / common::to_path(numbered_move_name(base, counter, extension));
            operation(copy ? runs::OperationKind::Copy : runs::OperationKind::Move, path, target, rule);
            if (!copy) {
                tree.remove(path);
                rename_names.freed(name);
            }
            tree.add(target);
        } else {
            const Json records = normalize_template(*rule.details);
            if (records.empty()) {
                keep(path, prefix + "the rename template is empty");
                continue;
            }
            std::optional<CalendarTime> created;
            if (template_needs_date(records)) {
                std::string error;
                created = read_file_date(common::to_utf8(path), false, error);
            }
            const auto wanted = template_target(records, name, created, local_time(now));
            if (wanted.kind == TemplateTarget::Kind::NoName) {
                keep(path, prefix + "the template leaves no name");
                continue;
            }
            if (wanted.kind == TemplateTarget::Kind::Hidden) {
                keep(path, prefix + "the new name '" + wanted.name + "' would hide the file");
                continue;
            }
            const auto free = wanted.kind == TemplateTarget::Kind::AlreadyNamed
                                  ? std::nullopt
                                  : rename_names.find(wanted.joined, wanted.extension, name);
            if (!free) {
                keep(path, prefix + "already named by its template");
                continue;
            }
            const fs::path target = path.parent_path() / common::to_path(*free);
            operation(runs::OperationKind::Rename, path, target, rule);
            tree.remove(path);
            tree.add(target);
            rename_names.renamed(name, *free);
        }
    }
    if (options.progress) options.progress(files.size(), files.size());
    return plan;
}

} // namespace tessaly::automation
