#pragma once

#include <functional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"

namespace tessaly::rules {

// The words of the leaves every tool understands, defined beside their reader so that an editor
// offers exactly what the reader takes.
struct LeafKind {
    std::string key;      // the member that marks the leaf: "name_matches", "size", ...
    std::string label;    // what the editor shows: "Name matches"
    config::Json example; // what a new leaf of the kind starts as
};
const std::vector<LeafKind>& common_leaf_kinds();
// The kind key of a leaf among common_leaf_kinds(), or empty for any other object.
std::string common_leaf_kind(const config::Json& leaf);

const std::vector<std::string>& date_fields();           // created, modified, accessed, media
const std::vector<std::string>& period_units();          // minutes, hours, days, weeks
const std::vector<std::string>& range_size_units();      // B, KB, MB, GB
const std::vector<std::string>& media_key_operators();   // equals, not equals, ...
const std::vector<std::string>& content_type_examples(); // image/*, application/pdf, ...

// The tool's own criterion as an editor offers it: the members it is written with, the fields
// and the operators each field takes.
struct ToolCriterion {
    std::string label;
    std::string field_key, operator_key, value_key;
    std::vector<std::string> fields;
    std::function<std::vector<std::string>(const std::string& field)> operators_for;
};

} // namespace tessaly::rules
