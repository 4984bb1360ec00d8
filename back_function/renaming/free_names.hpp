#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessaly::renaming {

// What goes before and after the counter in "{joined}{before}{n}{after}{ext}".
struct FreeNameNumbering {
    std::string before = "_";
    std::string after;
};

// The free-name search of one run: "{joined}{ext}", then "{joined}_{n}{ext}" for n = 1, 2, ...
// (or another numbering, such as "_({n})"), the first name that nothing holds. The names found
// taken are remembered for each joined name and extension, so that a thousand files wanting one
// name cost one look each rather than one per file before them; a name that the run frees again
// (a file renamed, deleted or moved away from it) is looked at again. The answers are those of the search
// made afresh for every file.
class FreeNameSearch {
public:
    using Exists = std::function<bool(const std::string& name)>;
    using Numbering = FreeNameNumbering;
    explicit FreeNameSearch(Exists exists, Numbering numbering = {})
        : exists_(std::move(exists)), numbering_(std::move(numbering)) {}

    // The name for the file now called `own_name`; absent when the search reaches the file's own
    // name first, since then it carries the template's name already.
    std::optional<std::string> find(const std::string& joined, const std::string& ext,
                                    const std::string& own_name);

    // The run renamed `from` to `to`, the name the last find gave.
    void renamed(const std::string& from, const std::string& to);

    // The run took `name` away otherwise (deleted it, moved it out): it is looked at again.
    void freed(const std::string& name);

private:
    std::string name_of(const std::string& joined, const std::string& ext, int counter) const;
    int counter_of(std::string_view middle) const; // -1 when `middle` is no counter of the numbering

    Exists exists_;
    Numbering numbering_;
    std::unordered_map<std::string, int> next_; // joined and extension -> first counter not known taken
    // A name known taken -> the joined names and extensions whose search found it ("a_1.jpg" is
    // both a's first counter and a_1's own name).
    std::unordered_map<std::string, std::vector<std::string>> owners_;
    std::string last_key_;
    int last_counter_ = 0;
};

} // namespace tessaly::renaming
