/*
 * Decides whether a file meets a rule's test. A Criterion turns the rule's texts into a kind, an
 * operation and a ready operand once, and matches then compares that operand with a FileFacts,
 * which fetches or derives each fact on first use and keeps it. A rule that cannot be understood
 * becomes a test that matches no file, and so does a fact that cannot be read for the file at
 * hand.
 */
#include "back_function/automation/criteria.hpp"

#include <cmath>

#include "back_function/automation/config.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/text.hpp"
#include "back_function/common/text_case.hpp"
#include "platform/file_times.hpp"

namespace tessaly::automation {

FileFacts::FileFacts(std::filesystem::path path, std::string name)
    : path_(std::move(path)), name_(std::move(name)) {}

FileFacts FileFacts::fixed(std::string name, std::optional<std::uintmax_t> size,
                           std::optional<Clock::time_point> created) {
    FileFacts facts;
    facts.name_ = std::move(name);
    facts.size_ = size;
    facts.created_ = created;
    // Marked as read so that size() and created() return the given values and do not go to the
    // disk with the empty path.
    facts.size_read_ = facts.created_read_ = true;
    return facts;
}

std::optional<std::uintmax_t> FileFacts::size() {
    if (!size_read_) {
        // Set before the attempt, so a size that could not be read stays absent and is not asked
        // for again.
        size_read_ = true;
        std::error_code ec;
        const auto n = std::filesystem::file_size(path_, ec);
        if (!ec) size_ = n;
    }
    return size_;
}

std::optional<Clock::time_point> FileFacts::created() {
    if (!created_read_) {
        created_read_ = true;
        created_ = platform::file_creation_time(path_);
    }
    return created_;
}

std::optional<std::string> member_text(const config::Json& rule, const char* key) {
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    // The number 10 becomes the text "10", so a rule may hold its value with or without quotes.
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

void FileFacts::split() {
    if (split_) return;
    split_ = true;
    const auto [base, extension] = common::split_name(name_);
    lower_base_ = common::lower_utf8(base);
    lower_extension_ = common::lower_utf8(extension);
}

const std::string& FileFacts::lower_base() {
    split();
    return lower_base_;
}

const std::string& FileFacts::lower_extension() {
    split();
    return lower_extension_;
}

// Each early return leaves kind_ at Never, even where op_ is already set, so kind_ alone tells
// whether the rule is usable.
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
        text_ = common::lower_utf8(*value);
        // "TXT" and ".txt" both end up as ".txt", the form in which lower_extension gives the
        // file's side.
        if (kind_ == Kind::Extension && (text_.empty() || text_.front() != '.'))
            text_.insert(text_.begin(), '.');
    } else if (*criteria == "Size (MB)" || *criteria == "Created (Days)") {
        if (op_ == Op::Contains) return;
        number_ = common::parse_decimal(*value);
        // Size and Created are set only once number_ has a value; compare reads number_ without
        // checking it.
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
            // Sizes in MB are rarely whole, so equality allows just under 0.01 MB, about 10,485
            // bytes: a file of 5,240,000 bytes is 4.997 MB and equals 5. Days are already whole
            // and are compared exactly.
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
        return bytes && compare(static_cast<double>(*bytes) / 1048576.0, true);
    }
    case Kind::Created: {
        const auto created = file.created();
        if (!created) return false;
        // An age of 36 hours is 1.5 days and counts as 1, so "greater than 1" holds only from two
        // full days on.
        return compare(std::floor(std::chrono::duration<double>(now - *created).count() / 86400.0), false);
    }
    case Kind::Never:
        return false;
    }
    return false;
}

bool criterion_matches(const config::Json& rule, FileFacts& file, Clock::time_point now) {
    return Criterion(rule).matches(file, now);
}

} // namespace tessaly::automation
