/*
 * Holds the small text helpers to the same answers whatever the locale or the bytes: numbers are
 * read with a decimal point, and only ASCII characters are trimmed or lowered.
 */
#include "back_function/common/text.hpp"

#include <clocale>

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {

TEST(ParseDecimal, ReadsWhatAPersonTypesUnderAnyLocale) {
    // A decimal-comma locale must not change how "1.5" reads.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // Blanks around the number and one leading sign are accepted; anything left over, such as the
    // unit in "12MB", refuses the whole text and does not yield 12.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1.5", 1.5}, {" +2 ", 2.0}, {"-0.5", -0.5}, {"1e3", 1000.0}, {"\t7\n", 7.0},
        {"", {}},     {"   ", {}},   {"1,5", {}},    {"12MB", {}},    {"+-1", {}},
        {"+", {}},    {"++1", {}},   {"1 2", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_decimal(text), expected) << '"' << text << '"';
    // The locale belongs to the whole process, so it is set back for the tests that run later.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(TrimBlanks, DropsAsciiBlanksAtBothEndsOnly) {
    EXPECT_EQ(trim_blanks("  a b \t\r\n"), "a b");
    EXPECT_EQ(trim_blanks(" \v\f "), "");
    EXPECT_EQ(trim_blanks("\xc2\xa0x"), "\xc2\xa0x"); // a no-break space is not ASCII
}

TEST(AsciiLower, LowersOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower(".JPG"), ".jpg");
    EXPECT_EQ(ascii_lower("ÀB\xff"), "Àb\xff");
}

} // namespace
} // namespace tessaly::common
