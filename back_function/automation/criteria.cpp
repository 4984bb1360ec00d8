/*
 * Decides whether a file meets one criterion of a rule, such as its extension, name, size or age.
 * A Criterion is parsed once from JSON into a kind, an operation and a text or number, and matches
 * then compares it with the file's facts. CriterionLeaf wraps it for the rule tree and adds
 * wording for what was asked and what was found.
 */
#include "back_function/automation/criteria.hpp"

#include <cmath>

#include "back_function/automation/config.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/text.hpp"
#include "back_function/common/text_case.hpp"
#include "platform/file_times.hpp"

namespace tessaly::automation {

// A missing or null member reads as empty text and a number as its JSON text, so 5 and "5" work
// alike. Only booleans, lists and objects give nothing.
std::optional<std::string> member_text(const config::Json& rule, const char* key) {
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

// `kind_` is set only once criterion, operation and value fit together; each early return leaves
// it at its initial value.
Criterion::Criterion(const config::Json& rule) {
    if (!rule.is_object()) return;
    const auto criteria = member_text(rule, "criteria");
    const auto operation = member_text(rule, "Operation");
    const auto value = member_text(rule, "Value");
    if (!criteria || !operation || !value) return;
    if (*operation == "equals")
        op_ = Op::Equals;
    else if (*operation == "contains")
        op_ = Op::Contains;
    else if (*operation == "greater than")
        op_ = Op::Greater;
    else if (*operation == "less than")
        op_ = Op::Less;
    else
        return;

    if (*criteria == "Extension" || *criteria == "Name") {
        if (op_ != Op::Equals && op_ != Op::Contains) return;
        kind_ = *criteria == "Extension" ? Kind::Extension : Kind::Name;
        // Lowered once here, to be compared with the file's lowered names. An extension gets its
        // dot if it lacks one: "PDF" becomes ".pdf".
        text_ = common::lower_utf8(*value);
        if (kind_ == Kind::Extension && (text_.empty() || text_.front() != '.'))
            text_.insert(text_.begin(), '.');
    } else if (*criteria == "Size (MB)" || *criteria == "Created (Days)") {
        if (op_ == Op::Contains) return;
        number_ = common::parse_decimal(*value);
        if (!number_) return;
        kind_ = *criteria == "Size (MB)" ? Kind::Size : Kind::Created;
    }
}

bool Criterion::matches(FileFacts& file, Clock::time_point now) const {
    auto compare = [this](double lhs, bool approximately) {
        switch (op_) {
        case Op::Greater:
            return lhs > *number_;
        case Op::Less:
            return lhs < *number_;
        case Op::Equals:
            // Sizes are rarely round, so equality allows just under 0.01 MB either way: "equals 5"
            // takes a file of 5.004 MB. Ages are whole days and are compared exactly.
            return approximately ? std::fabs(lhs - *number_) < 0.01 : lhs == *number_;
        default:
            return false;
        }
    };
    switch (kind_) {
    case Kind::Extension:
    case Kind::Name: {
        const std::string& subject = kind_ == Kind::Extension ? file.lower_extension() : file.lower_base();
        return op_ == Op::Equals ? subject == text_ : subject.find(text_) != std::string::npos;
    }
    case Kind::Size: {
        const auto bytes = file.size();
        // An unreadable size fails every operation, "less than" included.
        return bytes && compare(static_cast<double>(*bytes) / 1048576.0, true);
    }
    case Kind::Created: {
        const auto created = file.created();
        if (!created) return false;
        // Only full days count: a file 47 hours old has age 1, so "greater than 1" holds from 48
        // hours on. A creation time slightly in the future gives -1.
        return compare(std::floor(std::chrono::duration<double>(now - *created).count() / 86400.0), false);
    }
    case Kind::Never:
        return false;
    }
    return false;
}

namespace {

class CriterionLeaf : public rules::Leaf {
public:
    explicit CriterionLeaf(const config::Json& rule) : test_(rule) {
        for (const char* key : {"criteria", "Operation", "Value"}) {
            const auto part = member_text(rule, key);
            if (!words_.empty()) words_.push_back(' ');
            // A member of an unusable type shows as "?", so the rule can still be described.
            words_.append(part ? *part : std::string("?"));
        }
        criterion_ = member_text(rule, "criteria").value_or("");
    }
    bool test(FileFacts& file, const rules::TestContext& context) const override {
        return test_.matches(file, context.now);
    }
    std::string describe() const override { return words_; }
    std::string seen(FileFacts& file, const rules::TestContext& context) const override {
        // Asked first, since a known criterion may come with an operation that does not suit it,
        // such as "Size (MB)" with "contains".
        if (test_.never()) return "never holds: not a criterion and operation the worker tests";
        if (criterion_ == "Extension") return "extension is " + file.lower_extension();
        if (criterion_ == "Name") return "base name is " + file.lower_base();
        if (criterion_ == "Size (MB)") {
            const auto size = file.size();
            return size ? "size is " + std::to_string(*size) + " bytes" : "size cannot be read";
        }
        // Reached by elimination: the other three criteria have returned above. The days are
        // rounded as in matches, so the text agrees with the test.
        const auto created = file.created();
        if (!created) return "creation time cannot be read";
        const auto days = std::floor(std::chrono::duration<double>(context.now - *created).count() / 86400.0);
        return "created " + std::to_string(static_cast<long long>(days)) + " whole days ago";
    }

private:
    Criterion test_;
    std::string words_, criterion_;
};

} // namespace

std::unique_ptr<rules::Leaf> criterion_leaf(const config::Json& rule, bool in_tree) {
    // Within a tree, null tells the caller that this node is no criterion. Outside one, even a
    // malformed rule gets a leaf, which can then explain itself through seen.
    if (in_tree && (!rule.is_object() || !rule.contains("criteria"))) return nullptr;
    return std::make_unique<CriterionLeaf>(rule);
}

// Parses the rule at each call; a leaf keeps its parsed Criterion for testing many files.
bool criterion_matches(const config::Json& rule, FileFacts& file, Clock::time_point now) {
    return Criterion(rule).matches(file, now);
}

} // namespace tessaly::automation
