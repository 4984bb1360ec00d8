#pragma once

#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/condition.hpp"
#include "back_function/rules/leaf_kinds.hpp"

namespace tessaly::sorting {

// The key of a group's condition tree; a group with it takes the files the tree holds for,
// instead of those meeting all of its "criteria".
inline constexpr const char* GROUP_CONDITIONS_KEY = "conditions";

// The leaves a sorting tree may hold beside the common ones: a group criterion
// ({"field", "operator", "value"}), tested against the file's record.
rules::LeafReader sorting_leaves();
// The group's own criterion as the condition editor offers it.
rules::ToolCriterion sorting_criterion();

// The group's tree, or nothing for a group without one. A tree that cannot be read holds for no
// file, with the reason in `error`.
std::optional<rules::Condition> group_condition(const config::Json& group, std::string* error = nullptr);

} // namespace tessaly::sorting
