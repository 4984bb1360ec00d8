#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::rules {

// A regular expression that is only a literal text, perhaps anchored ("^draft", "\.pdf$",
// "report"): a plain comparison answers it as the ECMAScript automaton would, many times faster,
// and most patterns people write on names are of this kind.
struct LiteralPattern {
    std::string text; // lower-cased when the case is ignored
    bool at_start = false, at_end = false, ignore_case = false;
    bool search(std::string_view subject) const;
};

// The literal form of an ECMAScript pattern, or nothing when it uses any operator, class or escape
// that is not a plain character.
std::optional<LiteralPattern> literal_pattern(std::string_view pattern, bool ignore_case);

} // namespace tessaly::rules
