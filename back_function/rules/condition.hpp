#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/file_facts.hpp"

namespace tessaly::rules {

// What a test needs beside the file: the moment of the pass and the folder the rule would send
// the file to (for "is a duplicate of a file already in the destination").
struct TestContext {
    Clock::time_point now = Clock::now();
    std::string destination;
};

// One test of a file: a leaf of a condition tree.
class Leaf {
public:
    virtual ~Leaf() = default;
    virtual bool test(FileFacts& file, const TestContext& context) const = 0;
    // What it asks, for people: "name matches ^draft".
    virtual std::string describe() const = 0;
    // What the file showed, for --explain: "name is draft-2.pdf".
    virtual std::string seen(FileFacts& file, const TestContext& context) const = 0;
};

// A reader of the leaves one tool writes in its own older form (the automation rule's "criteria",
// the sorting group's "field"); it gives nothing for an object that is not of that form.
using LeafReader = std::function<std::unique_ptr<Leaf>(const config::Json& leaf)>;

// A condition tree: "all", "any" or "none" of its children, nested to any depth, with leaves at
// the ends. An empty "all" or "none" holds for every file and an empty "any" for none.
class Condition {
public:
    enum class Kind { All, Any, None, Leaf };

    // Reads a tree; a tree that cannot be read gives nothing and the reason in `error`, which
    // names where in the tree it lies.
    static std::optional<Condition> read(const config::Json& tree, const LeafReader& tool_leaves,
                                         std::string* error = nullptr);
    // A condition of one leaf.
    static Condition of_leaf(std::unique_ptr<Leaf> leaf);

    bool test(FileFacts& file, const TestContext& context) const;
    // The tree's lines, each with its verdict for the file and why, indented by depth.
    std::vector<std::string> explain(FileFacts& file, const TestContext& context) const;
    // How many leaves it has, all depths counted.
    std::size_t leaf_count() const;
    // The whole condition for people, on one line: "all of (extension equals .pdf, ...)".
    std::string describe() const;

private:
    void explain_into(FileFacts& file, const TestContext& context, int depth,
                      std::vector<std::string>& lines) const;

    Kind kind_ = Kind::All;
    std::vector<Condition> children_;
    std::shared_ptr<const Leaf> leaf_;
};

} // namespace tessaly::rules
