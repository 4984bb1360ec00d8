#include "back_function/automation/pass_rules.hpp"

#include <algorithm>

#include "back_function/automation/rule.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"

namespace tessaly::automation {
namespace fs = std::filesystem;
using config::Json;

namespace {

// Returns a reference, as compile_rules keeps its address; the static null outlives every rule
// that lacks the key.
const Json& member_or_null(const Json& rule, const char* key) {
    static const Json null_value;
    const auto it = rule.find(key);
    return it == rule.end() ? null_value : *it;
}

std::string rule_text(const Json& rule) {
    std::string text;
    for (const char* key : {"criteria", "Operation", "Value"}) {
        const auto part = member_text(rule, key);
        if (!part || part->empty()) continue;
        if (!text.empty()) text += ' ';
        text += *part;
    }
    return text;
}

// A tree that cannot be read: it holds for no file and says why.
class RefusedTree : public rules::Leaf {
public:
    explicit RefusedTree(std::string reason) : reason_(std::move(reason)) {}
    bool test(FileFacts&, const rules::TestContext&) const override { return false; }
    std::string describe() const override { return "conditions that cannot be read"; }
    std::string seen(FileFacts&, const rules::TestContext&) const override { return reason_; }

private:
    std::string reason_;
};

} // namespace

rules::LeafReader automation_leaves() {
    return [](const Json& leaf) { return criterion_leaf(leaf, true); };
}

rules::ToolCriterion automation_criterion() {
    rules::ToolCriterion tool{"Rule criterion", "criteria", "Operation", "Value", {}, {}};
    tool.fields.assign(std::begin(RULE_CRITERIA), std::end(RULE_CRITERIA));
    tool.operators_for = [](const std::string&) {
        return std::vector<std::string>(std::begin(RULE_OPERATIONS), std::end(RULE_OPERATIONS));
    };
    return tool;
}

rules::Condition rule_condition(const Json& rule, std::string* error) {
    const auto tree = rule.find(CONDITIONS_KEY);
    if (tree == rule.end()) return rules::Condition::of_leaf(criterion_leaf(rule, false));
    std::string why;
    if (auto read = rules::Condition::read(*tree, automation_leaves(), &why)) return std::move(*read);
    if (error) *error = why;
    return rules::Condition::of_leaf(std::make_unique<RefusedTree>(why));
}

std::string rule_destination(const PassRule& rule) {
    if ((rule.action != PassAction::Move && rule.action != PassAction::Copy) || !rule.details || !rule.details->is_string()) return {};
    return rule.details->get<std::string>();
}

std::string_view action_name(PassAction action) {
    switch (action) {
    case PassAction::Delete: return "Delete";
    case PassAction::Move: return "Move";
    case PassAction::Rename: return "Rename";
    case PassAction::Copy: return "Copy";
    case PassAction::Trash: return "Move to Trash";
    case PassAction::None: break;
    }
    return "";
}

std::vector<PassRule> compile_rules(const Json& rules) {
    std::vector<PassRule> compiled;
    if (!rules.is_array()) return compiled;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const Json& rule = rules[i];
        if (!rule.is_object()) continue;
        const auto name = member_text(rule, "Action");
        const PassAction action = name == "Delete"          ? PassAction::Delete
                                  : name == "Move"          ? PassAction::Move
                                  : name == "Rename"        ? PassAction::Rename
                                  : name == "Copy"          ? PassAction::Copy
                                  : name == "Move to Trash" ? PassAction::Trash
                                                            : PassAction::None;
        rules::Condition test = rule_condition(rule);
        std::string text = rule.contains(CONDITIONS_KEY) ? test.describe() : rule_text(rule);
        compiled.push_back({std::move(test), action, &member_or_null(rule, "Details"), i + 1, std::move(text),
                            name_clash_of(rule)});
    }
    return compiled;
}

std::vector<fs::path> pass_files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code type_ec;
        if (common::is_hidden_name(common::to_utf8(entry.path().filename()))) continue;
        // With the error code, an entry whose type cannot be read is left out instead of ending
        // the listing.
        if (entry.is_regular_file(type_ec)) files.push_back(entry.path());
    }
    // A fixed order, so that a preview and the pass after it meet the files alike.
    std::sort(files.begin(), files.end());
    return files;
}

const PassRule* acting_rule(const std::vector<PassRule>& rules, FileFacts& file, Clock::time_point now) {
    for (const auto& rule : rules)
        if (rule.action != PassAction::None && rule.test.test(file, {now, rule_destination(rule)})) return &rule;
    return nullptr;
}

std::string numbered_move_name(const std::string& base, int n, const std::string& extension) {
    return base + "_" + std::to_string(n) + extension;
}

} // namespace tessaly::automation
