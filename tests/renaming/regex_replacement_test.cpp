// The replacement text read once gives what std::regex_replace gives for every form of "$".
#include "back_function/renaming/regex_replacement.hpp"

#include <gtest/gtest.h>

namespace tessaly::renaming {
namespace {

struct ReplacementCase {
    const char* pattern;
    const char* with;
    const char* subject;
};

void PrintTo(const ReplacementCase& c, std::ostream* os) {
    *os << c.pattern << " -> " << c.with << " on " << c.subject;
}

class ReplacementText : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(ReplacementText, GivesWhatTheStandardReplaceGives) {
    const auto& c = GetParam();
    const std::regex pattern(c.pattern, std::regex::ECMAScript | std::regex_constants::__polynomial);
    const RegexReplacement replacement(c.with, pattern.mark_count());
    for (const bool all : {true, false}) {
        const auto flags =
            all ? std::regex_constants::format_default : std::regex_constants::format_first_only;
        EXPECT_EQ(replacement.replace(c.subject, pattern, all),
                  std::regex_replace(c.subject, pattern, c.with, flags))
            << (all ? "every match" : "first match");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacementText,
    ::testing::Values(ReplacementCase{"(\\d+)-(\\w+)", "$2=$1", "12-ab 34-cd"},
                      ReplacementCase{"(a)(b)?", "[$1|$2]", "a ab a"},         // a group that took no part
                      ReplacementCase{"(a)", "$12 $9 $0", "xax"},              // numbers past the groups
                      ReplacementCase{"((((((((((a))))))))))", "$10$11", "a"}, // two digits
                      ReplacementCase{"b", "$$ $& $` $' $", "abc"},            // the other forms, a lone "$"
                      ReplacementCase{"b", "$x$", "abcb"},  // a "$" before any other letter
                      ReplacementCase{"x*", "-", "abc"},    // empty matches between letters
                      ReplacementCase{"^", "> ", "line"},   // an empty match at the start
                      ReplacementCase{"z", "$1", "abc"},    // no match: the text as it was
                      ReplacementCase{"a", "", "banana"})); // removal

} // namespace
} // namespace tessaly::renaming
