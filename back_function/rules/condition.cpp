/*
 * Builds a tree of file tests from JSON and evaluates, explains or describes it by recursion.
 * Reading tries the group words first, then the common leaves, then the tool's own reader, and one
 * unreadable child rejects the whole tree. Evaluation passes the same file object down to the
 * leaves, so what one leaf makes it read is there for the next.
 */
#include "back_function/rules/condition.hpp"

#include "back_function/rules/leaves.hpp"

namespace tessaly::rules {
using config::Json;

namespace {

// These words are both the JSON keys that read looks for and the text shown to people, so changing
// one also changes which stored trees can be read.
const char* kind_word(Condition::Kind kind) {
    switch (kind) {
    case Condition::Kind::All:
        return "all";
    case Condition::Kind::Any:
        return "any";
    case Condition::Kind::None:
        return "none";
    case Condition::Kind::Leaf:
        break;
    }
    return "";
}

} // namespace

std::optional<Condition> Condition::read(const Json& tree, const LeafReader& tool_leaves,
                                         std::string* error) {
    std::string why;
    const auto fail = [&](const std::string& where, const std::string& reason) -> std::optional<Condition> {
        if (error) *error = where.empty() ? reason : where + ": " + reason;
        return std::nullopt;
    };
    if (!tree.is_object()) return fail("", "a condition is an object");
    // The first group word found decides, in the order all, any, none, and the object is then not
    // offered to the leaf readers.
    for (const Kind kind : {Kind::All, Kind::Any, Kind::None}) {
        const auto it = tree.find(kind_word(kind));
        if (it == tree.end()) continue;
        if (!it->is_array()) return fail(kind_word(kind), "a group holds a list of conditions");
        Condition group;
        group.kind_ = kind;
        for (std::size_t i = 0; i < it->size(); ++i) {
            std::string inner;
            auto child = read((*it)[i], tool_leaves, &inner);
            // Each level puts its own place, counted from 1, before the reason from below, giving
            // for example "all[2]: any[1]: " and then the reason.
            if (!child) return fail(std::string(kind_word(kind)) + "[" + std::to_string(i + 1) + "]", inner);
            group.children_.push_back(std::move(*child));
        }
        return group;
    }
    if (auto leaf = read_common_leaf(tree, why)) return of_leaf(std::move(leaf));
    // A reason without a leaf means the form was recognised but is faulty, so the tool's reader is
    // not asked and the reason is kept.
    if (!why.empty()) return fail("", why);
    if (tool_leaves)
        if (auto leaf = tool_leaves(tree)) return of_leaf(std::move(leaf));
    return fail("", "not a condition this program knows: " + tree.dump());
}

// The leaf must not be null, since test and describe use it unchecked. Copies of the condition
// share this one leaf.
Condition Condition::of_leaf(std::unique_ptr<Leaf> leaf) {
    Condition condition;
    condition.kind_ = Kind::Leaf;
    condition.leaf_ = std::move(leaf);
    return condition;
}

// Groups stop at the first child that settles the result, so placing cheap tests before one that
// hashes the file can spare the reading.
bool Condition::test(FileFacts& file, const TestContext& context) const {
    switch (kind_) {
    case Kind::Leaf:
        return leaf_->test(file, context);
    case Kind::All:
        for (const auto& child : children_)
            if (!child.test(file, context)) return false;
        return true;
    case Kind::Any:
        for (const auto& child : children_)
            if (child.test(file, context)) return true;
        return false;
    case Kind::None:
        for (const auto& child : children_)
            if (child.test(file, context)) return false;
        return true;
    }
    return false;
}

std::vector<std::string> Condition::explain(FileFacts& file, const TestContext& context) const {
    std::vector<std::string> lines;
    explain_into(file, context, 0, lines);
    return lines;
}

void Condition::explain_into(FileFacts& file, const TestContext& context, int depth,
                             std::vector<std::string>& lines) const {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // Each level tests its whole subtree again, so a leaf two groups deep is tested three times;
    // the file's kept facts spare repeated reads.
    const bool holds = test(file, context);
    // Both verdicts are six characters wide, which keeps the text after them aligned.
    const std::string verdict = holds ? "[yes] " : "[no]  ";
    if (kind_ == Kind::Leaf) {
        lines.push_back(indent + verdict + leaf_->describe() + ": " + leaf_->seen(file, context));
        return;
    }
    lines.push_back(indent + verdict + kind_word(kind_) + " of:");
    // Every child is shown, also those the test itself did not need to look at.
    for (const auto& child : children_)
        child.explain_into(file, context, depth + 1, lines);
}

// Groups themselves do not count, so an empty group gives 0.
std::size_t Condition::leaf_count() const {
    if (kind_ == Kind::Leaf) return 1;
    std::size_t n = 0;
    for (const auto& child : children_)
        n += child.leaf_count();
    return n;
}

std::string Condition::describe() const {
    if (kind_ == Kind::Leaf) return leaf_->describe();
    std::string text = std::string(kind_word(kind_)) + " of (";
    for (std::size_t i = 0; i < children_.size(); ++i)
        text += (i ? ", " : "") + children_[i].describe();
    return text + ")";
}

} // namespace tessaly::rules
