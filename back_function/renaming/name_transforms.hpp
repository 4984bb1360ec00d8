#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/renaming/regex_replacement.hpp"

namespace tessaly::renaming {

enum class LetterCase { Keep, Lower, Upper, Title, Sentence };

// "keep", "lower", "upper", "title", "sentence"; absent for any other word.
std::optional<LetterCase> letter_case_named(std::string_view word);
std::string apply_case(std::string_view text, LetterCase letter_case);

// One step applied to a new name after its template, as a profile stores it in "transforms":
//   {"type": "replace", "find", "with", "regex", "ignore_case", "all"}   ($1.. in "with" for regex groups)
//   {"type": "case", "name", "extension"}                                lower/upper/title/sentence/keep
//   {"type": "remove", "from": "start"|"end", "position", "count"}      in characters
//   {"type": "insert", "from": "start"|"end", "position", "text"}
//   {"type": "spaces", "trim", "collapse"}
//   {"type": "safe", "with"}       what Windows refuses replaced by "with" (default "_")
// Every step but "case" and "safe" works on the name without its extension.
struct NameTransform {
    enum class Kind { Replace, Case, Remove, Insert, Spaces, Safe };
    Kind kind = Kind::Replace;
    std::string find, with, text;
    bool ignore_case = false, all = true, from_end = false, trim = true, collapse = true;
    std::shared_ptr<const std::regex> pattern; // Replace: plain texts are escaped into one
    RegexReplacement replacement;              // Replace: "with", read once
    LetterCase name_case = LetterCase::Keep, extension_case = LetterCase::Keep;
    std::size_t position = 0, count = 0;
};

struct TransformsRead {
    std::vector<NameTransform> transforms;
    std::string error; // empty when every record read; else which one and why
};

// Reads a "transforms" list; absent or null gives no steps.
TransformsRead read_transforms(const config::Json& list);

// Applies the steps in order to a name split into base and extension.
void apply_transforms(const std::vector<NameTransform>& transforms, std::string& base, std::string& ext);

// A name Windows would take as it is: refused characters and control characters, trailing dots and
// spaces, and the device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) mended
// with `with` (an underscore when `with` is empty and a name must change).
void make_safe_name(std::string& base, std::string& ext, const std::string& with);

// The records of the command line's short forms.
config::Json replace_record(const std::string& find, const std::string& with, bool regex, bool ignore_case,
                            bool all);
config::Json case_record(std::string_view name_case, std::string_view extension_case);

} // namespace tessaly::renaming
