/*
 * Tests one file against one desktop rule. matches_rule takes the criterion, operator and value
 * out of the rule, file_property turns the criterion into a text, a size or a date, and
 * property_matches passes that variant to the comparison for its kind. Criterion and operator are
 * lower-cased in matches_rule, and the functions after it compare them as they come. An unknown
 * criterion or operator ends in a warning and a non-match, not in an exception.
 */
#include "back_function/desktop/rule_match.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "back_function/common/text_case.hpp"

namespace tessaly::desktop {
namespace fs = std::filesystem;

namespace {

// The value as the rule shows it in texts: a string as it stands, anything else as JSON.
std::string value_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return config::json_text(value, 0);
}

// Absent when the time is missing or has no local form. file_property hands this on as a known
// criterion without a date, so the file fails the rule with no warning.
std::optional<FileDate> date_of(const std::optional<platform::SystemTime>& when) {
    if (!when) return std::nullopt;
    const auto local = platform::to_local_time(*when);
    if (!local) return std::nullopt;
    return FileDate{*when, *local};
}

// The extension starts at the last dot unless that dot opens or ends the name.
std::pair<std::string, std::string> base_and_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // So "report.tar.gz" splits into "report.tar" and ".gz", while ".profile" and "notes." are
    // kept whole with no extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::optional<double> typed_bytes(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    const std::string_view t = common::trim_blanks(text);
    double bytes = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), bytes);
    // from_chars stops at the first character it cannot use, so "10 KB" is refused because end
    // falls short of the text's end, while "1e3" reads as 1000. It also accepts "inf" and "nan",
    // which isfinite turns away.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(bytes)) return std::nullopt;
    return bytes;
}

void say(const WarningSink& warn, const std::string& line) {
    if (warn)
        warn(line);
    else
        common::print_line(line);
}

void warn_not_bytes(const Json& value, const WarningSink& warn) {
    say(warn, "Warning: '" + value_text(value) + "' is not a number of bytes, so the rule does not match");
}

void warn_not_date(const Json& value, const WarningSink& warn) {
    say(warn, "Warning: '" + value_text(value) +
                  "' is not a date (YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS]), so the rule does not match");
}

bool is_equals(const std::string& op) {
    return op == "equals" || op == "==";
}
bool is_greater(const std::string& op) {
    return op == "greater than" || op == ">";
}

bool size_matches(std::uint64_t size, const std::string& op, const Json& value, const WarningSink& warn) {
    // Searches the decimal digits of the size, so 20480 contains "048".
    if (op == "contains")
        return std::to_string(size).find(common::lower_utf8(value_text(value))) != std::string::npos;
    // A typed text is read as a number of bytes, since the rule dialog stores every value as text.
    const auto bytes = typed_bytes(value);
    if (!bytes) {
        // Only an ordered comparison or a text that fails to read earns a line; other kinds never equal a
        // size.
        if (!is_equals(op) || value.is_string()) warn_not_bytes(value, warn);
        return false;
    }
    // Compared as doubles so that a typed fraction works: 1500 is greater than 1499.5. Whole sizes
    // are exact up to 2^53.
    const auto s = static_cast<double>(size);
    if (is_equals(op)) return s == *bytes;
    if (is_greater(op)) return s > *bytes;
    // property_matches lets only known operators through, so what is left here is "less than" or
    // "<".
    return s < *bytes;
}

// Compares the file's local time with a typed date at the precision the text gives.
bool same_to_precision(const platform::LocalDateTime& file, const TypedDate& typed) {
    const int a[] = {file.year, file.month, file.day, file.hour, file.minute, file.second};
    const int b[] = {typed.local.year, typed.local.month,  typed.local.day,
                     typed.local.hour, typed.local.minute, typed.local.second};
    // The arrays run from year to second, so the first typed.fields entries are the ones the text
    // gave. "2025-01-31" compares three and equals a file of any time that day; "2025-01-31 14:30"
    // compares five and ignores the seconds.
    for (int i = 0; i < typed.fields; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool date_matches(const std::optional<FileDate>& date, const std::string& op, const Json& value,
                  const WarningSink& warn) {
    if (!date) return false;
    // Works on the output of date_text, so "2025-01" finds files of January 2025 without a full
    // date.
    if (op == "contains")
        return date_text(date->local).find(common::lower_utf8(value_text(value))) != std::string::npos;
    const auto typed = value.is_string() ? read_typed_date(value.get<std::string>()) : std::nullopt;
    const auto moment = typed ? platform::from_local_time(typed->local) : std::nullopt;
    // Covers three cases: a value that is not a text, a text that does not read as a date, and a
    // date that from_local_time cannot turn into a moment.
    if (!moment) {
        if (!is_equals(op) || value.is_string()) warn_not_date(value, warn);
        return false;
    }
    if (is_equals(op)) return same_to_precision(date->local, *typed);
    // The ordered tests compare moments in time and do not look at typed->fields, unlike the
    // equality above.
    if (is_greater(op)) return date->when > *moment;
    return date->when < *moment;
}

bool text_matches(const std::string& text, const std::string& op, const Json& value) {
    if (is_equals(op)) return common::lower_utf8(text) == common::lower_utf8(value_text(value));
    if (op == "contains")
        return common::lower_utf8(text).find(common::lower_utf8(value_text(value))) != std::string::npos;
    // Ordered texts compare by character code, case-sensitively: UTF-8 bytes order as code points do.
    if (is_greater(op)) return text > value_text(value);
    return text < value_text(value);
}

// The comparison functions treat whatever is not equals, contains or greater as "less than", and
// rely on this check having run first. An operator added only here would therefore act as "less
// than".
bool known_operator(const std::string& op) {
    return op == "equals" || op == "==" || op == "contains" || op == "greater than" || op == ">" ||
           op == "less than" || op == "<";
}

} // namespace

std::string date_text(const platform::LocalDateTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    std::string text(buf);
    // The fraction is padded to six digits, so 5000 microseconds give ".005000". A "contains" rule
    // on a date searches it too.
    if (t.microsecond != 0) {
        std::snprintf(buf, sizeof buf, ".%06d", t.microsecond);
        text += buf;
    }
    return text;
}

// Eats the text from the front with the two lambdas below, and the || chains stop at the first
// part that does not fit. "2025-1-5 9:30" reads with fields = 5: month, day and hour may have one
// digit, minutes and seconds need two.
std::optional<TypedDate> read_typed_date(std::string_view text) {
    std::string_view t = common::trim_blanks(text);
    const auto number = [&t](int min_digits, int max_digits, int& out) {
        int digits = 0;
        out = 0;
        // Stops at max_digits even when more digits follow; the extra digit then makes the next
        // separator fail, as in "20255-01-01".
        while (digits < max_digits && !t.empty() && t.front() >= '0' && t.front() <= '9') {
            out = out * 10 + (t.front() - '0');
            t.remove_prefix(1);
            ++digits;
        }
        return digits >= min_digits;
    };
    const auto separator = [&t](char c) {
        if (t.empty() || t.front() != c) return false;
        t.remove_prefix(1);
        return true;
    };
    TypedDate typed;
    auto& d = typed.local;
    if (!number(4, 4, d.year) || !separator('-') || !number(1, 2, d.month) || !separator('-') ||
        !number(1, 2, d.day))
        return std::nullopt;
    if (!t.empty()) {
        if (!separator(' ') || !number(1, 2, d.hour) || !separator(':') || !number(2, 2, d.minute))
            return std::nullopt;
        typed.fields = 5;
        if (!t.empty()) {
            if (!separator(':') || !number(2, 2, d.second)) return std::nullopt;
            typed.fields = 6;
        }
        // Anything after the seconds, such as a zone letter, refuses the whole text instead of
        // being dropped.
        if (!t.empty()) return std::nullopt;
    }
    static constexpr int days_in[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    // The month is tested before it serves as an index into days_in. The table allows 29 days in
    // February, and the next line takes the 29th back for years such as 2023 or 1900.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in[d.month - 1]) return std::nullopt;
    if (d.month == 2 && d.day == 29 && !leap) return std::nullopt;
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
    return typed;
}

std::optional<FileProperty> file_property(const fs::path& file, const std::string& criterion) {
    const std::string name = common::to_utf8(file.filename());
    // The extension keeps its dot, so a rule has to say ".png", not "png", to equal it.
    if (criterion == "extension") return common::lower_utf8(base_and_extension(name).second);
    if (criterion == "name") return base_and_extension(name).first;
    if (criterion == "fullname" || criterion == "filename") return name;
    if (criterion == "size") {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // A size that cannot be read counts as 0. The cast selects the variant's size alternative
        // whatever integer type file_size returns.
        return static_cast<std::uint64_t>(ec ? 0 : size);
    }
    if (criterion == "modified" || criterion == "date_modified")
        return date_of(platform::file_modification_time(file));
    if (criterion == "created" || criterion == "date_created" || criterion == "date created")
        return date_of(platform::file_creation_time(file));
    return std::nullopt;
}

bool property_matches(const FileProperty& property, const std::string& op, const Json& value,
                      const WarningSink& warn) {
    if (!known_operator(op)) {
        say(warn, "Warning: Unknown operator '" + op + "'");
        return false;
    }
    if (const auto* text = std::get_if<std::string>(&property)) return text_matches(*text, op, value);
    if (const auto* size = std::get_if<std::uint64_t>(&property)) return size_matches(*size, op, value, warn);
    // The variant has three alternatives and two are ruled out above, so this get cannot throw for
    // a variant that holds a value.
    return date_matches(std::get<std::optional<FileDate>>(property), op, value, warn);
}

bool matches_rule(const fs::path& file_path, const Json& rule, const WarningSink& warn) {
    // A missing member, one that is not a text, and a rule that is not an object all read as an
    // empty text, so a damaged rule runs into the warnings for unknown names.
    const auto text_member = [&rule](const char* key) {
        if (!rule.is_object()) return std::string();
        const auto it = rule.find(key);
        return it != rule.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string criterion = common::lower_utf8(text_member("criterion"));
    const auto property = file_property(file_path, criterion);
    if (!property) {
        say(warn, "Warning: Unknown criterion '" + criterion + "'");
        return false;
    }
    // The rule is const, and operator[] on a const object needs the key to exist, hence the
    // contains test first.
    const Json value = rule.is_object() && rule.contains("value") ? rule["value"] : Json("");
    return property_matches(*property, common::lower_utf8(text_member("operator")), value, warn);
}

} // namespace tessaly::desktop
