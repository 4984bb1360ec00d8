#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "back_function/automation/criteria.hpp"
#include "back_function/automation/rule.hpp"
#include "back_function/config/json_text.hpp"
#include "back_function/rules/leaf_kinds.hpp"

namespace tessaly::automation {

// What a pass and its preview share, so that the preview says what the pass will do.
enum class PassAction { Delete, Move, Rename, Copy, Trash, None };


// One rule read once per pass.
struct PassRule {
    rules::Condition test;       // the rule's "Conditions" tree, or its one criterion
    PassAction action;
    const config::Json* details; // points into the rules given to compile_rules
    std::size_t number;          // from 1, as the page counts
    std::string text;            // what it tests: "Extension equals .txt"
    NameClash clash = NameClash::Number;
};


// "Delete", "Move", "Rename", "Copy", "Move to Trash", or "" for None.
std::string_view action_name(PassAction action);

// The key of a rule's condition tree; a rule with it is tested by the tree instead of its criterion.
inline constexpr const char* CONDITIONS_KEY = "Conditions";

// The rule's test: its "Conditions" tree when it has one, else its criterion. A tree that cannot be
// read holds for no file, and says why in `error` and in --explain.
rules::Condition rule_condition(const config::Json& rule, std::string* error = nullptr);
// The leaves an automation tree may hold beside the common ones: the rule's own criterion form.
rules::LeafReader automation_leaves();
// The rule's own criterion as the condition editor offers it.
rules::ToolCriterion automation_criterion();

// The folder a rule sends files to (a Move's "Details"), or empty.
std::string rule_destination(const PassRule& rule);

// The rules that are objects, in order; the others are skipped.
std::vector<PassRule> compile_rules(const config::Json& rules);

// The files one pass looks at: every regular file directly inside `folder` that is not hidden
// (a shell's start-up files, a document's lock file, our own temporary files), in name order.
// Throws when the folder cannot be listed.
std::vector<std::filesystem::path> pass_files(const std::filesystem::path& folder);

// The first rule with an action that holds for the file; a matching rule without one of the
// three actions lets the next rule try. Null when none acts.
const PassRule* acting_rule(const std::vector<PassRule>& rules, FileFacts& file, Clock::time_point now);

// The Move action's name for a taken one: "{base}_{n}{extension}".
std::string numbered_move_name(const std::string& base, int n, const std::string& extension);

} // namespace tessaly::automation
