#include "back_function/automation/criteria.hpp"

#include <cmath>

#include "back_function/automation/config.hpp"
#include "back_function/common/file_name.hpp"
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
    facts.size_read_ = facts.created_read_ = true;
    return facts;
}

std::optional<std::uintmax_t> FileFacts::size() {
    if (!size_read_) {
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
        std::error_code ec;
        const auto t = platform::creation_time(path_, ec);
        if (!ec) created_ = t;
    }
    return created_;
}

std::optional<std::string> member_text(const config::Json& rule, const char* key) {
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return std::string();
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return std::nullopt;
}

namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

bool compare_number(const std::string& operation, double lhs, double rhs, bool approximately) {
    if (operation == "greater than") return lhs > rhs;
    if (operation == "less than") return lhs < rhs;
    if (operation == "equals") return approximately ? std::fabs(lhs - rhs) < 0.01 : lhs == rhs;
    return false;
}

} // namespace

bool criterion_matches(const config::Json& rule, FileFacts& file, Clock::time_point now) {
    if (!rule.is_object()) return false;
    const auto criteria = member_text(rule, "criteria");
    const auto operation = member_text(rule, "Operation");
    const auto value = member_text(rule, "Value");
    if (!criteria || !operation || !value) return false;

    if (*criteria == "Extension" || *criteria == "Name") {
        if (*operation != "equals" && *operation != "contains") return false;
        const auto [base, extension] = common::split_name(file.name());
        std::string operand = common::lower_utf8(*value);
        std::string subject;
        if (*criteria == "Extension") {
            if (operand.empty() || operand.front() != '.') operand.insert(operand.begin(), '.');
            subject = common::lower_utf8(extension);
        } else {
            subject = common::lower_utf8(base);
        }
        return *operation == "equals" ? subject == operand : contains(subject, operand);
    }
    if (*criteria == "Size (MB)") {
        const auto operand = parse_decimal(*value);
        if (!operand) return false;
        const auto bytes = file.size();
        if (!bytes) return false;
        return compare_number(*operation, static_cast<double>(*bytes) / 1048576.0, *operand, true);
    }
    if (*criteria == "Created (Days)") {
        const auto operand = parse_decimal(*value);
        if (!operand) return false;
        const auto created = file.created();
        if (!created) return false;
        const double days = std::floor(std::chrono::duration<double>(now - *created).count() / 86400.0);
        return compare_number(*operation, days, *operand, false);
    }
    return false;
}

} // namespace tessaly::automation
