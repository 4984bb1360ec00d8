#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "back_function/config/json_text.hpp"
#include "platform/file_times.hpp"

namespace tessaly::desktop {

using config::Json;

// The words a folder rule is written with, as the rule editor offers them; property_matches also
// reads the older spellings ("==", ">", "date_created", ...).
inline constexpr const char* RULE_CRITERIA[] = {"Name", "Extension", "Size", "Date Created"};
inline constexpr const char* RULE_OPERATORS[] = {"equals", "contains", "greater than", "less than"};

// A file time, as a moment and as the local clock showed it.
struct FileDate {
    platform::SystemTime when;
    platform::LocalDateTime local;
};

// What a rule's criterion names: a text, a size in bytes, or a date (absent when it cannot be read).
using FileProperty = std::variant<std::string, std::uint64_t, std::optional<FileDate>>;

// The property of `file` that the lower-cased criterion names; absent for an unknown criterion.
std::optional<FileProperty> file_property(const std::filesystem::path& file, const std::string& criterion);

// Where a rule's warnings go; the console when empty. A run passes one that prints each line once.
using WarningSink = std::function<void(const std::string&)>;

// Whether the property passes the lower-cased operator against the rule's value. Unknown operators
// and typed values that do not read as a size or a date give a warning and do not match.
bool property_matches(const FileProperty& property, const std::string& op, const Json& value,
                      const WarningSink& warn = {});

// True when the file satisfies the rule's criterion, operator and value.
bool matches_rule(const std::filesystem::path& file_path, const Json& rule, const WarningSink& warn = {});

// A local time as rules see it: 2025-01-31 23:59:59, with ".ffffff" microseconds when not zero.
std::string date_text(const platform::LocalDateTime& local);

// The date a rule's text names ("%Y-%m-%d", optionally with " %H:%M" or " %H:%M:%S"), and how
// many of its fields were given (3: the day, 5: to the minute, 6: to the second).
struct TypedDate {
    platform::LocalDateTime local;
    int fields = 3;
};
std::optional<TypedDate> read_typed_date(std::string_view text);

} // namespace tessaly::desktop
