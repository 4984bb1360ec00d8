/*
 * Lets a group's condition tree hold sorting criteria as its leaves. sorting_leaves turns a JSON
 * leaf into one that defers to criterion_met, and group_condition hands that reader to
 * rules::Condition to build the whole tree. A tree that fails to read becomes a single leaf that
 * holds for no file and carries the reason.
 */
#include "back_function/sorting/group_condition.hpp"

#include "back_function/sorting/sorting_engine.hpp"
#include "back_function/sorting/sorting_fields.hpp"

namespace tessaly::sorting {
using config::Json;

namespace {

class GroupCriterionLeaf : public rules::Leaf {
public:
    explicit GroupCriterionLeaf(Json criterion) : criterion_(std::move(criterion)) {}
    bool test(rules::FileFacts& file, const rules::TestContext&) const override {
        // The path text serves the fields judged by name or size on disk, the record serves the
        // others.
        return criterion_met(criterion_, file.path_text(), file.record());
    }
    std::string describe() const override {
        std::string words;
        for (const char* key : {"field", "operator", "value"}) {
            const auto it = criterion_.find(key);
            if (it == criterion_.end()) continue;
            // Texts are written bare and other values as JSON, so a size criterion reads: Size
            // greater than [5,"MB"].
            words += (words.empty() ? "" : " ") + (it->is_string() ? it->get<std::string>() : it->dump());
        }
        return words;
    }
    std::string seen(rules::FileFacts& file, const rules::TestContext&) const override {
        const auto field = criterion_.find("field");
        if (field == criterion_.end() || !field->is_string()) return "no field";
        const Json& have = file.media_value(field->get<std::string>());
        return field->get<std::string>() + " is " + (have.is_null() ? "not known" : value_text(have));
    }

private:
    Json criterion_;
};

class UnreadableTree : public rules::Leaf {
public:
    explicit UnreadableTree(std::string reason) : reason_(std::move(reason)) {}
    bool test(rules::FileFacts&, const rules::TestContext&) const override { return false; }
    std::string describe() const override { return "conditions that cannot be read"; }
    std::string seen(rules::FileFacts&, const rules::TestContext&) const override { return reason_; }

private:
    std::string reason_;
};

} // namespace

rules::LeafReader sorting_leaves() {
    return [](const Json& leaf) -> std::unique_ptr<rules::Leaf> {
        // Only "field" is required here; a leaf lacking its operator or value is still built, and
        // criterion_met then answers false for it.
        if (!leaf.is_object() || !leaf.contains("field")) return nullptr;
        return std::make_unique<GroupCriterionLeaf>(leaf);
    };
}

rules::ToolCriterion sorting_criterion() {
    rules::ToolCriterion tool{"Group criterion", "field", "operator", "value", first_fields(), {}};
    tool.operators_for = [](const std::string& field) { return operators_for(field); };
    return tool;
}

std::optional<rules::Condition> group_condition(const Json& group, std::string* error) {
    if (!group.is_object()) return std::nullopt;
    const auto tree = group.find(GROUP_CONDITIONS_KEY);
    if (tree == group.end()) return std::nullopt;
    std::string why;
    if (auto read = rules::Condition::read(*tree, sorting_leaves(), &why)) return read;
    if (error) *error = why;
    // Returning nothing here would make the group look as if it had no tree. The reason stays in
    // the leaf even when the caller passed no `error`.
    return rules::Condition::of_leaf(std::make_unique<UnreadableTree>(why));
}

} // namespace tessaly::sorting
