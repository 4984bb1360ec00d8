#pragma once

#include <string>
#include <string_view>

#include "back_function/config/json_text.hpp"

namespace tessaly::automation {

// The words of a rule record, as the page offers them and the worker reads them.
inline constexpr const char* RULE_CRITERIA[] = {"Extension", "Name", "Size (MB)", "Created (Days)"};
inline constexpr const char* RULE_OPERATIONS[] = {"equals", "contains", "greater than", "less than"};
inline constexpr const char* RULE_ACTIONS[] = {"Move", "Copy", "Rename", "Move to Trash", "Delete"};
// What a Move or Copy does when the destination already has the name ("Name Clash"); the first is
// the default: a free name "_1", "_2", ... before the extension.
inline constexpr const char* NAME_CLASH_KEY = "Name Clash";
inline constexpr const char* RULE_NAME_CLASHES[] = {"number", "skip", "replace", "keep newer"};

// What a Move or a Copy does with a name the destination already has.
enum class NameClash {
    Number,    // the first free "{base}_{n}{extension}"
    Skip,      // leaves the file where it is
    Replace,   // the file there goes into the recycle bin first, so an undo brings it back
    KeepNewer, // replaces only a file modified earlier than the one arriving; else skips
};
// A rule's "Name Clash"; Number when absent or not one of the words.
NameClash name_clash_of(const config::Json& rule);

// One rule record of automation_config.json, edited through typed setters. It keeps the record
// whole: keys it does not know, and their order, survive every edit, and a key the record lacks
// stays absent until it is set.
class Rule {
public:
    explicit Rule(config::Json record) : record_(std::move(record)) {}
    // What "Add Rule" appends: "Extension" "equals" ".txt", "Move" to no destination yet.
    static Rule made_new();

    const config::Json& record() const { return record_; }

    // A text member, or `fallback` when it is absent or not a text.
    std::string text(const char* key, std::string_view fallback = {}) const;
    std::string criterion() const { return text("criteria", "Extension"); }
    std::string operation() const { return text("Operation", "equals"); }
    std::string value() const { return text("Value"); }
    std::string action() const { return text("Action", "Move"); }
    // "Details", null when absent.
    const config::Json& details() const;

    void set_criterion(const std::string& criterion) { record_["criteria"] = criterion; }
    void set_operation(const std::string& operation) { record_["Operation"] = operation; }
    void set_value(const std::string& value) { record_["Value"] = value; }
    std::string name_clash() const { return text(NAME_CLASH_KEY, RULE_NAME_CLASHES[0]); }

    // Sets "Action" and gives "Details" the shape the action reads: a destination text for "Move"
    // and "Copy" (kept when it is one), a template list or null for "Rename", null for "Delete"
    // and "Move to Trash".
    void set_action(const std::string& action);
    void set_destination(const std::string& folder) { record_["Details"] = folder; }
    void set_template(const config::Json& parts) { record_["Details"] = parts; }
    void set_name_clash(const std::string& policy) { record_[NAME_CLASH_KEY] = policy; }
    // The rule's condition tree ("Conditions"), null when it has none; setting null removes it.
    const config::Json& conditions() const;
    void set_conditions(const config::Json& tree);

private:
    config::Json record_;
};

} // namespace tessaly::automation
