/*
 * Recognises patterns that need no regular expression engine and answers them by comparing text.
 * literal_pattern strips the anchors and escapes, giving up at the first thing that is not a plain
 * character, and search then compares according to the anchors left.
 */
#include "back_function/rules/literal_pattern.hpp"

#include "back_function/common/text.hpp"

namespace tessaly::rules {

namespace {

bool is_operator(char c) {
    return std::string_view("^$\\.*+?()[]{}|").find(c) != std::string_view::npos;
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::optional<LiteralPattern> literal_pattern(std::string_view pattern, bool ignore_case) {
    LiteralPattern literal;
    literal.ignore_case = ignore_case;
    if (!pattern.empty() && pattern.front() == '^') {
        literal.at_start = true;
        pattern.remove_prefix(1);
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Only a final "$" is an anchor; an earlier one falls through to the operator check and
        // refuses the pattern. "^$" ends with an empty text and both anchors, which only an empty
        // subject matches.
        if (c == '$' && i + 1 == pattern.size()) {
            literal.at_end = true;
            break;
        }
        if (c == '\\') {
            // "\." is a dot; "\d", "\b", "\n", "\1" and the like are no plain characters.
            if (i + 1 == pattern.size() || is_word_char(pattern[i + 1]) || pattern[i + 1] == '\0')
                return std::nullopt;
            literal.text += pattern[++i];
            continue;
        }
        if (is_operator(c)) return std::nullopt;
        literal.text += c;
    }
    if (ignore_case) literal.text = common::ascii_lower(literal.text);
    return literal;
}

bool LiteralPattern::search(std::string_view subject) const {
    std::string folded;
    if (ignore_case) {
        folded = common::ascii_lower(subject);
        subject = folded;
    }
    // Needs equality, not both tests below: "abab" starts and ends with "ab" yet does not match
    // "^ab$".
    if (at_start && at_end) return subject == text;
    if (at_start) return subject.starts_with(text);
    if (at_end) return subject.ends_with(text);
    return subject.find(text) != std::string_view::npos;
}

} // namespace tessaly::rules
