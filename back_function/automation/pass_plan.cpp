/*
 * Works out what one pass over a folder would do, recording operations instead of carrying them
 * out. plan_pass compiles the rules, takes the folder's files in turn and hands each to the
 * builder method for the action of its acting rule. PassPlanBuilder adds operations, or a reason
 * for keeping the file, to the plan. It also notes each change in a planned tree and in the search
 * for free names, so a later file is judged against the folder as the earlier operations would
 * leave it. The order of files and of operations therefore matters.
 */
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

// The plan of one pass as it grows: its operations and the files it leaves, with the tree and
// the names as the operations so far leave them.
class PassPlanBuilder {
public:
    PassPlanBuilder(runs::RunPlan& plan, fs::path folder)
        : plan_(plan), folder_(std::move(folder)),
          // One search for the pass, told of the same names freed and taken as the pass's own, so
          // that it gives the same names, and many files given one name cost one look each rather
          // than one per file before.
          rename_names_(rename_name_search([this](const std::string& candidate) {
              return tree_.exists(folder_ / common::to_path(candidate));
          })) {}
    // The callback in rename_names_ holds `this`, so a copy would go on asking the tree of the
    // builder it was copied from.
    PassPlanBuilder(const PassPlanBuilder&) = delete;
    PassPlanBuilder& operator=(const PassPlanBuilder&) = delete;

    void keep(const fs::path& path, const std::string& reason) {
        plan_.kept.push_back({common::to_utf8(path), reason});
    }
    void plan_delete(const fs::path& path, const std::string& name, const PassRule& rule) {
        operation(runs::OperationKind::Delete, path, {}, rule);
        tree_.remove(path);
        // From here on a later file of the same pass may be renamed to this name.
        rename_names_.freed(name);
    }
    void plan_trash(const fs::path& path, const std::string& name, const PassRule& rule) {
        operation(runs::OperationKind::Trash, path, {}, rule);
        tree_.remove(path);
        rename_names_.freed(name);
    }
    // A Move or a Copy, by the rule's name-clash policy.
    void plan_move(const fs::path& path, const std::string& name, const PassRule& rule,
                   const std::string& prefix);
    void plan_rename(const fs::path& path, const std::string& name, const PassRule& rule,
                     const std::string& prefix, Clock::time_point now);

private:
    void operation(runs::OperationKind kind, const fs::path& source, const fs::path& target,
                   const PassRule& rule) {
        runs::PlannedOperation op;
        op.kind = kind;
        op.source = common::to_utf8(source);
        // Delete, Trash and CreateFolder work on `source` alone and leave the target empty.
        op.target = target.empty() ? std::string() : common::to_utf8(target);
        op.label = rule_label(rule);
        op.reason = rule_reason(rule);
        // A folder still to be made has no identity to read. For the other kinds the source's
        // identity at planning time goes with the operation.
        if (kind != runs::OperationKind::CreateFolder) op.expected = platform::read_file_identity(source);
        plan_.operations.push_back(std::move(op));
    }

    // Held by reference, so the caller's plan must outlive the builder.
    runs::RunPlan& plan_;
    const fs::path folder_;
    // Must stay declared before rename_names_, whose callback reads folder_ and tree_: members are
    // built in this order and destroyed in reverse.
    runs::PlannedTree tree_;
    renaming::FreeNameSearch rename_names_;
};

void PassPlanBuilder::plan_move(const fs::path& path, const std::string& name, const PassRule& rule,
                                const std::string& prefix) {
    const Json& destination = *rule.details;
    if (destination.is_null() ||
        (destination.is_string() && destination.get_ref<const std::string&>().empty())) {
        keep(path, prefix + "no destination folder is set");
        return;
    }
    if (!destination.is_string()) {
        keep(path, prefix + "the destination is not a folder path");
        return;
    }
    const fs::path dest = common::to_path(destination.get_ref<const std::string&>());
    std::vector<fs::path> missing;
    fs::path existing = dest;
    // Climbs from the destination to the nearest path that exists in the planned tree. For /a/b/c
    // with only /a present, `missing` becomes /a/b/c, /a/b and `existing` ends at /a.
    for (; !existing.empty() && !tree_.exists(existing); existing = existing.parent_path()) {
        missing.push_back(existing);
        // A root is its own parent, so without this a root that does not exist would keep the loop
        // going for ever.
        if (existing.parent_path() == existing) break;
    }
    // The pass could not make the folder, nor move into it: the preview says so.
    if (!existing.empty() && tree_.exists(existing) && !tree_.is_folder(existing)) {
        keep(path, prefix + "the destination folder " + common::to_utf8(dest) +
                       " cannot be made: " + common::to_utf8(existing) + " is not a folder");
        return;
    }
    // Backwards, so that parents are made before their children: /a/b, then /a/b/c. Adding them to
    // the tree keeps the next file with this destination from planning them again.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        operation(runs::OperationKind::CreateFolder, *it, {}, rule);
        tree_.add_folder(*it);
    }
    const auto [base, extension] = common::split_name(name);
    fs::path target = dest / path.filename();
    // Number never displaces the file that holds the name. Skip gives way to it, KeepNewer gives
    // way unless the source was modified later, and in the remaining cases the file there goes to
    // the trash.
    if (rule.clash != NameClash::Number && tree_.exists(target)) {
        if (rule.clash == NameClash::Skip) {
            keep(path, prefix + "the name is taken in the destination; left in place");
            return;
        }
        if (rule.clash == NameClash::KeepNewer && !modified_later(path, target)) {
            keep(path, prefix + "the destination holds a file as new or newer; left in place");
            return;
        }
        // Planned ahead of the move or copy, so that the name is free by then; with the target out
        // of the tree, the numbering loop below ends at once.
        operation(runs::OperationKind::Trash, target, {}, rule);
        tree_.remove(target);
    }
    // Tries 1, 2, 3 and so on until a name is free in the planned tree, where names given to
    // earlier files count as taken.
    for (int counter = 1; tree_.exists(target); ++counter)
        target = dest / common::to_path(numbered_move_name(base, counter, extension));
    const bool copy = rule.action == PassAction::Copy;
    operation(copy ? runs::OperationKind::Copy : runs::OperationKind::Move, path, target, rule);
    // A copy leaves its source in place, so that name stays taken for later renames.
    if (!copy) {
        tree_.remove(path);
        rename_names_.freed(name);
    }
    tree_.add(target);
}

void PassPlanBuilder::plan_rename(const fs::path& path, const std::string& name, const PassRule& rule,
                                  const std::string& prefix, Clock::time_point now) {
    const Json records = normalize_template(*rule.details);
    if (records.empty()) {
        keep(path, prefix + "the rename template is empty");
        return;
    }
    std::optional<CalendarTime> created;
    // The date is read only if a record draws on it. The error text is not passed on: the template
    // just works with an absent date.
    if (template_needs_date(records)) {
        std::string error;
        created = read_file_date(common::to_utf8(path), false, error);
    }
    const auto wanted = template_target(records, name, created, local_time(now));
    if (wanted.kind == TemplateTarget::Kind::NoName) {
        keep(path, prefix + "the template leaves no name");
        return;
    }
    if (wanted.kind == TemplateTarget::Kind::Hidden) {
        keep(path, prefix + "the new name '" + wanted.name + "' would hide the file");
        return;
    }
    // The search may also give no name; both cases end below as a file that is already named.
    const auto free = wanted.kind == TemplateTarget::Kind::AlreadyNamed
                          ? std::nullopt
                          : rename_names_.find(wanted.joined, wanted.extension, name);
    if (!free) {
        keep(path, prefix + "already named by its template");
        return;
    }
    const fs::path target = path.parent_path() / common::to_path(*free);
    operation(runs::OperationKind::Rename, path, target, rule);
    tree_.remove(path);
    tree_.add(target);
    // Tells the search that the old name is free and the new one taken, in step with the tree.
    rename_names_.renamed(name, *free);
}

} // namespace

runs::RunPlan plan_pass(const std::string& target_folder, const Json& rules, Clock::time_point now) {
    return *plan_pass(target_folder, rules, PassPlanOptions{}, now); // never stopped without a stop source
}

std::optional<runs::RunPlan> plan_pass(const std::string& target_folder, const Json& rules,
                                       const PassPlanOptions& options, Clock::time_point now) {
    runs::RunPlan plan;
    plan.tool = "automation";
    // Filled in before the early returns, so a plan that holds only a caution still says which
    // folder and rules it was for.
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
    PassPlanBuilder builder(plan, folder);
    // Listed once, before anything is planned, so files that the plan renames or adds are not
    // visited again under their new names.
    const std::vector<fs::path> files = pass_files(folder);
    for (std::size_t done = 0; done < files.size(); ++done) {
        // Reports files finished, not begun: three files give 1 of 3 and 2 of 3 here, and 3 of 3
        // after the loop.
        if (done > 0 && options.progress) options.progress(done, files.size());
        // A stop drops the whole plan, so a caller never gets one that covers only some of the
        // files. It is noticed between files, not within one.
        if (options.stop.stop_requested()) return std::nullopt;
        const fs::path& path = files[done];
        const std::string name = common::to_utf8(path.filename());
        FileFacts facts(path, name);
        const PassRule* found = acting_rule(compiled, facts, now);
        if (!found) {
            builder.keep(path, "no rule matches");
            continue;
        }
        const PassRule& rule = *found;
        const std::string prefix = rule_label(rule) + ": ";
        // Asked only once a rule has been found, so a file that no rule wants is kept for that
        // reason even while it is being written.
        if (common::seems_still_written(path, now, options.unchanged))
            builder.keep(path, prefix + common::STILL_BEING_WRITTEN + "; taken at a later pass");
        else if (rule.action == PassAction::Delete)
            builder.plan_delete(path, name, rule);
        else if (rule.action == PassAction::Trash)
            builder.plan_trash(path, name, rule);
        else if (rule.action == PassAction::Move || rule.action == PassAction::Copy)
            builder.plan_move(path, name, rule, prefix);
        else
            builder.plan_rename(path, name, rule, prefix, now);
    }
    // An empty folder reports 0 of 0, so the callback must not divide by the total unchecked.
    if (options.progress) options.progress(files.size(), files.size());
    return plan;
}

} // namespace tessaly::automation
