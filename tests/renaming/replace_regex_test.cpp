// A find-and-replace expression finishes in time proportional to the name, keeps its groups, says
// why it refuses a back-reference, and ignores the case of letters beyond ASCII.
#include "back_function/renaming/name_transforms.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace tessaly::renaming {
namespace {
using config::Json;

// Reads the record as a list of one transform, applies it to `base` and `ext` in place and joins
// the two. EXPECT_EQ records a refusal but does not leave the function, so the check after it
// returns "(refused)", which no table row expects.
std::string replaced(const Json& record, std::string base, std::string ext = ".txt") {
    const auto read = read_transforms(Json::array({record}));
    EXPECT_EQ(read.error, "");
    if (!read.error.empty()) return "(refused)";
    apply_transforms(read.transforms, base, ext);
    return base + ext;
}

Json regex_replace_record(const char* find, const char* with, bool ignore_case = false, bool all = true) {
    return replace_record(find, with, true, ignore_case, all);
}

// Runs `work` in a child and says whether it exited within 15 s; a backtracking executor would
// take years on these names, so the child is killed rather than left to hang the suite.
bool finishes_in_a_child(const std::function<void()>& work) {
    // The child starts with a copy of this process's memory, so whatever `work` captured by
    // reference can still be read there.
    const pid_t child = ::fork();
    if (child == 0) {
        // `work` reports failure by calling _exit(1) itself; coming back normally counts as
        // success. Leaving through _exit keeps the child from running the exit handlers and
        // flushing the output buffers it inherited from the test program.
        work();
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG the call gives 0 while the child still runs, so the loop polls every 10 ms.
        // WIFEXITED is asked first because a child ended by a signal has no exit status to read.
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The blocking waitpid has collected the killed child, so no zombie is left behind.
    return false;
}

// `name` and `want` are strings, not pointers, because the table builds them from temporaries such
// as A59 + "!".
struct SlowCase {
    const char* label;
    const char* find;
    std::string name;
    std::string want;
};

void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << c.label;
}

class CatastrophicPattern : public ::testing::TestWithParam<SlowCase> {};

// A wrong result makes the child exit with 1, so a false answer here means either too slow or
// wrong. The empty extension makes `want` the whole result.
TEST_P(CatastrophicPattern, FinishesOnASixtyCharacterName) {
    const auto& c = GetParam();
    ASSERT_EQ(c.name.size(), 60u);
    const Json record = regex_replace_record(c.find, "X");
    EXPECT_TRUE(finishes_in_a_child([&] {
        if (replaced(record, c.name, "") != c.want) ::_exit(1);
    }));
}

// The parentheses matter: braces would give a string of two characters instead of 59 letters. Each
// row adds one more character to reach the 60 that the test asserts.
const std::string A59(59, 'a');

// In the first row the "!" keeps $ from ever following the run of letters, and a backtracking
// search would try each of the 2^58 ways to split 59 letters into groups before giving up; the
// name stays as it was. In the second row the whole name is one match and becomes a single X.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatastrophicPattern,
    ::testing::Values(SlowCase{"nested plus anchored at the end", "(a+)+$", A59 + "!", A59 + "!"},
                      SlowCase{"the same where it matches", "(a+)+$", A59 + "a", "X"},
                      SlowCase{"starred alternation of equals", "^(a|a)*b", A59 + "!", A59 + "!"},
                      SlowCase{"nested star before a missing letter", "(a*)*b", A59 + "!", A59 + "!"}));

struct GroupCase {
    const char* label;
    Json record;
    const char* base;
    const char* want;
};

void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.label;
}

class RegexGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(RegexGroups, AreTakenIntoTheNewName) {
    const auto& c = GetParam();
    EXPECT_EQ(replaced(c.record, c.base), c.want);
}

// On "a-b-c" the lazy group stops at each dash and matches twice, giving <a> and <b>, while the
// greedy one runs to the last dash and matches once, giving <a-b>. On "abcd" the first
// alternative, a, is kept because bcd can follow it; starting with ab would have given "[ab,c]d".
INSTANTIATE_TEST_SUITE_P(
    Cases, RegexGroups,
    ::testing::Values(
        GroupCase{"two groups swapped", regex_replace_record("^(\\d+) - (.*)$", "$2 ($1)"), "01 - song",
                  "song (01).txt"},
        GroupCase{"a lazy group, every match", regex_replace_record("(.*?)-", "<$1>"), "a-b-c",
                  "<a><b>c.txt"},
        GroupCase{"a greedy group", regex_replace_record("(.*)-", "<$1>"), "a-b-c", "<a-b>c.txt"},
        GroupCase{"first match only", regex_replace_record("(\\d)", "#$1", false, false), "a1b2",
                  "a#1b2.txt"},
        GroupCase{"alternatives tried in the order written", regex_replace_record("(a|ab)(c|bcd)", "[$1,$2]"),
                  "abcd", "[a,bcd].txt"},
        GroupCase{"ASCII letters of any case", regex_replace_record("(img)_(\\d+)", "$2-$1", true),
                  "IMG_0042", "0042-IMG.txt"}));

TEST(RegexBackReference, IsRefusedWithItsReason) {
    const auto read = read_transforms(Json::array({regex_replace_record("(a)\\1", "b")}));
    // Transforms are numbered from 1 in the message, so the first entry of the array is "transform
    // 1".
    EXPECT_EQ(read.error, "transform 1 has a back-reference (\\1 and the like), which is not supported: an "
                          "expression here never looks back at what a group matched");
    EXPECT_TRUE(read.transforms.empty());
}

struct CaseCase {
    const char* label;
    Json record;
    const char* base;
    const char* want;
};

void PrintTo(const CaseCase& c, std::ostream* os) {
    *os << c.label;
}

class IgnoreCaseBeyondAscii : public ::testing::TestWithParam<CaseCase> {};

TEST_P(IgnoreCaseBeyondAscii, MatchesEitherCase) {
    const auto& c = GetParam();
    EXPECT_EQ(replaced(c.record, c.base), c.want);
}

// In UTF-8 é takes two bytes, so a quantifier bound to the last byte alone would not consume "ÉéÉ"
// as three letters. Groups carry the text as the name spells it, not as the pattern does: "ÉTé"
// with its groups reversed becomes "éTÉ".
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoreCaseBeyondAscii,
    ::testing::Values(
        CaseCase{"plain text, capital in the name", replace_record("été", "summer", false, true, true),
                 "Été à Paris", "summer à Paris.txt"},
        CaseCase{"plain text, capital in the text found", replace_record("ÉTÉ", "summer", false, true, true),
                 "été", "summer.txt"},
        CaseCase{"a quantifier takes the whole letter", regex_replace_record("^é+", "e", true), "ÉéÉx",
                 "ex.txt"},
        CaseCase{"groups keep their numbers", regex_replace_record("(é)(t)(é)", "$3$2$1", true), "ÉTé",
                 "éTÉ.txt"},
        CaseCase{"Cyrillic", regex_replace_record("привет", "hi", true), "ПРИВЕТ мир", "hi мир.txt"},
        CaseCase{"a letter after an escaped dot", regex_replace_record("\\.é", "!", true), ".é.É", "!!.txt"},
        CaseCase{"without the option the case counts", replace_record("été", "summer", false, false, true),
                 "Été été", "Été summer.txt"}));

} // namespace
} // namespace tessaly::renaming
