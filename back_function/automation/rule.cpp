#include "back_function/automation/rule.hpp"

namespace tessaly::automation {
using config::Json;

NameClash name_clash_of(const Json& rule) {
    const auto word = Rule(rule.is_object() ? rule : Json::object()).text(NAME_CLASH_KEY);
    if (word == "skip") return NameClash::Skip;
    if (word == "replace") return NameClash::Replace;
    if (word == "keep newer") return NameClash::KeepNewer;
    return NameClash::Number;
}

Rule Rule::made_new() {
    Json record = Json::object();
    record["criteria"] = "Extension";
    record["Operation"] = "equals";
    record["Value"] = ".txt";
    record["Action"] = "Move";
    record["Details"] = "";
    return Rule(std::move(record));
}

std::string Rule::text(const char* key, std::string_view fallback) const {
    const auto it = record_.find(key);
    if (it == record_.end() || !it->is_string()) return std::string(fallback);
    return it->get<std::string>();
}

const Json& Rule::details() const {
    static const Json null_value;
    const auto it = record_.find("Details");
    return it == record_.end() ? null_value : *it;
}

const Json& Rule::conditions() const {
    static const Json none;
    const auto it = record_.find("Conditions");
    return it == record_.end() ? none : *it;
}

void Rule::set_conditions(const Json& tree) {
    if (tree.is_null())
        record_.erase("Conditions");
    else
        record_["Conditions"] = tree;
}

void Rule::set_action(const std::string& action) {
    Json& details = record_["Details"];
    if (action == "Move" || action == "Copy") {
        if (!details.is_string()) details = "";
    } else if (action == "Rename") {
        if (!details.is_array()) details = nullptr;
    } else if (action == "Delete" || action == "Move to Trash") {
        details = nullptr;
    }
    record_["Action"] = action;
}

} // namespace tessaly::automation
