// The line comparison shown when a text version is compared with the current file.
#include "back_function/common/line_diff.hpp"

#include <random>

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

// Ends each line with a newline, the last one too, so no hunks at all join to the empty string
// that the "equal" and "crlf" cases expect.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

struct HunkCase {
    const char* name;
    const char* before;
    const char* after;
    const char* unified; // as diff -u writes the hunks
};

class UnifiedHunks : public ::testing::TestWithParam<HunkCase> {};

TEST_P(UnifiedHunks, ReadAsDiffWritesThem) {
    const auto& c = GetParam();
    const auto diff = diff_lines(c.before, c.after);
    ASSERT_TRUE(diff);
    // One line of context is asked for, which keeps the expected texts short and lets two changes
    // in seven lines fall into separate hunks.
    EXPECT_EQ(joined(unified_hunks(*diff, 1)), c.unified);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnifiedHunks,
    ::testing::Values(HunkCase{"equal", "a\nb\n", "a\nb\n", ""},
                      HunkCase{"changed", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
                      HunkCase{"added_at_end", "a\nb\n", "a\nb\nc\n", "@@ -2 +2,2 @@\n b\n+c\n"},
                      HunkCase{"into_empty", "", "x\n", "@@ -0,0 +1 @@\n+x\n"},
                      HunkCase{"two_hunks", "1\n2\n3\n4\n5\n6\n7\n", "0\n2\n3\n4\n5\n6\n8\n",
                               "@@ -1,2 +1,2 @@\n-1\n+0\n 2\n@@ -6,2 +6,2 @@\n 6\n-7\n+8\n"},
                      HunkCase{"crlf", "a\r\nb\r\n", "a\nb\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The length of the longest common subsequence, the slow sure way.
std::size_t lcs(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    // t[i][j] is the answer for the first i lines of a and the first j lines of b. Row 0 and
    // column 0 stand for an empty side and stay 0, so the loops can start at 1 and look back
    // without a bounds check.
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

TEST(LineDiff, GivesBothTextsBackWithTheFewestEdits) {
    // The fixed seed makes a failing round come back on each run. Up to 11 lines drawn from three
    // letters repeat often, which gives many possible alignments, and a side may also be empty.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string before, after;
        for (int i = random() % 12; i > 0; --i)
            before += std::string(1, static_cast<char>('a' + random() % 3)) + "\n";
        for (int i = random() % 12; i > 0; --i)
            after += std::string(1, static_cast<char>('a' + random() % 3)) + "\n";
        const auto diff = diff_lines(before, after);
        ASSERT_TRUE(diff);
        std::string old_side, new_side;
        std::size_t edits = 0;
        // An unchanged line goes to both sides, a removed one only to the old text and an added
        // one only to the new text, so the two sides must rebuild the inputs exactly.
        for (const auto& l : *diff) {
            if (l.kind != DiffLine::Kind::Added) old_side += l.text + "\n";
            if (l.kind != DiffLine::Kind::Removed) new_side += l.text + "\n";
            if (l.kind != DiffLine::Kind::Same) ++edits;
        }
        ASSERT_EQ(old_side, before);
        ASSERT_EQ(new_side, after);
        const auto a = split_lines(before), b = split_lines(after);
        // Lines outside the longest common subsequence must each be removed or added, which gives
        // the smallest possible count. For "a b c" against "a c" that is 3 + 2 - 2 * 2 = 1.
        ASSERT_EQ(edits, a.size() + b.size() - 2 * lcs(a, b)) << before << "--\n" << after;
    }
}

TEST(LineDiff, ALongTextWithFewChangesComparesLineForLine) {
    std::string before, after;
    for (int i = 0; i < 50000; ++i) {
        before += "line " + std::to_string(i) + "\n";
        // Only i = 7, 20007 and 40007 change. Each costs one removal and one addition, hence the 6
        // edits below.
        after += (i % 20000 == 7 ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    const auto diff = diff_lines(before, after);
    ASSERT_TRUE(diff);
    std::size_t edits = 0;
    for (const auto& l : *diff)
        edits += l.kind != DiffLine::Kind::Same;
    EXPECT_EQ(edits, 6u);
    EXPECT_EQ(unified_hunks(*diff).front(), "@@ -5,7 +5,7 @@");
}

// With no line in common, three removals and three additions are needed. The limit is inclusive: 6
// still gives a result, 5 gives none.
TEST(LineDiff, GivesUpPastTheEditLimit) {
    EXPECT_FALSE(diff_lines("a\nb\nc\n", "x\ny\nz\n", 5));
    EXPECT_TRUE(diff_lines("a\nb\nc\n", "x\ny\nz\n", 6));
}

} // namespace
} // namespace tessaly::common
