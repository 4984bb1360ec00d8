#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "back_function/config/json_text.hpp"
#include "back_function/rules/condition.hpp"
#include "back_function/rules/file_facts.hpp"

namespace tessaly::automation {

using Clock = rules::Clock;

// What the rules may ask about one file, read lazily and once.
using FileFacts = rules::FileFacts;

// A rule member as text: a text as it is, a number as its JSON form, absent or null as the empty text.
// Lists, objects and flags give nothing.
std::optional<std::string> member_text(const config::Json& rule, const char* key);

// A rule's test ("criteria", "Operation", "Value"), read once so a pass can try it on many files.
// "Created (Days)" compares the whole days completed since the file's creation.
class Criterion {
public:
    explicit Criterion(const config::Json& rule);
    bool matches(FileFacts& file, Clock::time_point now) const;
    // A test that holds for no file at all (an unknown criterion or pairing).
    bool never() const { return kind_ == Kind::Never; }
    // Whether it looks at the name (and so a rename may change its answer), not at size or age.
    bool tests_the_name() const { return kind_ == Kind::Extension || kind_ == Kind::Name; }

private:
    enum class Kind { Never, Extension, Name, Size, Created };
    enum class Op { Equals, Contains, Greater, Less, Other };
    Kind kind_ = Kind::Never;
    Op op_ = Op::Other;
    std::string text_;             // the operand lower-cased, with a leading dot for "Extension"
    std::optional<double> number_; // the operand as a number
};

// The rule's criterion as a leaf of a condition tree. Inside a tree (`in_tree`) only an object with
// "criteria" is one; a rule's own criterion always is, holding for no file when unusable.
std::unique_ptr<rules::Leaf> criterion_leaf(const config::Json& rule, bool in_tree);

// Whether the rule's test holds for the file. Never throws.
bool criterion_matches(const config::Json& rule, FileFacts& file, Clock::time_point now = Clock::now());

} // namespace tessaly::automation
