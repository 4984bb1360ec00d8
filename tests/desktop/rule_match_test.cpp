/*
 * Checks how one file property is compared with the value in a rule. The first table goes through
 * matches_rule with real files of a set size and modification time; the second hands
 * property_matches a date directly and needs no file. Creation times are read back from the disk,
 * as the tests do not set them. The last tests cover date_text and read_typed_date, which turn
 * dates into text and typed text into dates.
 */
#include "back_function/desktop/rule_match.hpp"

#include <string>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/text_case.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::desktop {
namespace {
namespace fs = std::filesystem;
using platform::LocalDateTime;

// A local time, converted with the zone of the machine, so the expected texts do not depend on
// where the test runs. The microseconds are 0, which keeps a fraction out of the full stamp.
constexpr LocalDateTime MODIFIED{2024, 5, 17, 12, 30, 0, 0};

struct RuleCase {
    const char* label;
    const char* file;
    std::size_t size;
    const char* criterion;
    const char* op;
    // Json and not plain text, because a size may be given as "1024" or as the number 1024.
    Json value;
    bool matches;
    // Left empty, the test demands that nothing at all is printed.
    std::string line = ""; // the warning the test expects, if any
};

std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
    return out << c.label;
}

class MatchesRuleOnAFile : public ::testing::TestWithParam<RuleCase> {};

TEST_P(MatchesRuleOnAFile, ComparesThePropertyTheCriterionNames) {
    const RuleCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir.write(c.file, std::string(c.size, 'x'));
    const auto when = platform::from_local_time(MODIFIED);
    ASSERT_TRUE(when);
    fs::last_write_time(file, std::chrono::file_clock::from_sys(*when));

    common::ConsoleCapture console;
    const Json rule = {
        {"criterion", c.criterion}, {"operator", c.op}, {"value", c.value}, {"destination", "Z"}};
    EXPECT_EQ(matches_rule(file, rule), c.matches);
    EXPECT_EQ(console.out(), c.line.empty() ? "" : c.line + "\n");
}

const Json NOT_BYTES = "10 MB";

// For text, equals and contains ignore case, but the order operators compare character codes: B is
// 66 and a is 97, so B is not greater than a. contains sees a size as its decimal digits, so 1024
// contains 02. With equals, a date value counts as far as it was typed: 12:30:00 equals both the
// day 2024-05-17 and the minute 12:30. In an order comparison the parts left out are zero, so
// 12:30:00 is not less than 12:30. The warnings show the criterion and operator in lower case.
INSTANTIATE_TEST_SUITE_P(
    Criteria, MatchesRuleOnAFile,
    ::testing::Values(
        RuleCase{"ExtensionEqualsIgnoresCase", "report.pdf", 1, "Extension", "equals", ".PDF", true},
        RuleCase{"ExtensionEqualsMixedCaseFile", "REPORT.Pdf", 1, "extension", "equals", ".PDF", true},
        RuleCase{"ExtensionContains", "REPORT.Pdf", 1, "extension", "contains", "pdf", true},
        RuleCase{"ExtensionIsTheLastPart", "report.pdf.txt", 1, "extension", "equals", ".pdf", false},
        RuleCase{"LeadingDotBeginsNoExtension", ".profile", 1, "extension", "equals", "", true},
        RuleCase{"TrailingDotBeginsNoExtension", "notes.", 1, "Name", "equals", "NOTES.", true},
        RuleCase{"NameDropsTheExtension", "report.pdf", 1, "name", "equals", "Report", true},
        RuleCase{"NameEqualsIgnoresCyrillicCase", "Звіт.pdf", 1, "name", "equals", "ЗВІТ", true},
        RuleCase{"NameContains", "report.pdf", 1, "NAME", "contains", "EPO", true},
        RuleCase{"FullNameKeepsTheExtension", "report.pdf", 1, "FullName", "equals", "report.PDF", true},
        RuleCase{"FileNameIsTheFullName", "report.pdf", 1, "filename", "contains", "t.p", true},
        RuleCase{"TextsOrderByCharacterCode", "b.txt", 1, "name", "greater than", "a", true},
        RuleCase{"TextOrderIsCaseSensitive", "B.txt", 1, "name", ">", "a", false},
        RuleCase{"TextLessThan", "a.txt", 1, "name", "less than", "b", true},
        RuleCase{"SizeEqualsTypedBytes", "data.bin", 1024, "Size", "equals", "1024", true},
        RuleCase{"SizeEqualsStoredNumber", "data.bin", 1024, "size", "==", 1024, true},
        RuleCase{"SizeGreaterThanTypedBytes", "data.bin", 1024, "size", "greater than", "1000", true},
        RuleCase{"SizeLessThanTypedBytes", "data.bin", 1024, "size", "less than", " 1000 ", false},
        RuleCase{"SizeGreaterThanStoredNumber", "data.bin", 1024, "size", ">", 2048, false},
        RuleCase{"SizeContainsItsDigits", "data.bin", 1024, "size", "contains", "02", true},
        RuleCase{"SizeAgainstAnUnreadableText", "data.bin", 1024, "size", "greater than", NOT_BYTES, false,
                 "Warning: '10 MB' is not a number of bytes, so the rule does not match"},
        RuleCase{"ModifiedContainsItsMonth", "a.txt", 1, "date_modified", "contains", "2024-05", true},
        RuleCase{"ModifiedContainsTheFullStamp", "a.txt", 1, "Modified", "contains", "2024-05-17 12:30:00",
                 true},
        RuleCase{"ModifiedAfterADay", "a.txt", 1, "modified", "greater than", "2024-05-01", true},
        RuleCase{"ModifiedNotBeforeItsMinute", "a.txt", 1, "modified", "less than", "2024-05-17 12:30",
                 false},
        RuleCase{"ModifiedBeforeALaterSecond", "a.txt", 1, "modified", "<", "2024-05-17 12:30:01", true},
        RuleCase{"ModifiedEqualsItsDay", "a.txt", 1, "modified", "equals", "2024-05-17", true},
        RuleCase{"ModifiedEqualsNotAnotherDay", "a.txt", 1, "modified", "equals", "2024-05-18", false},
        RuleCase{"ModifiedEqualsItsMinute", "a.txt", 1, "modified", "equals", "2024-05-17 12:30", true},
        RuleCase{
            "DateAgainstAnUnreadableText", "a.txt", 1, "modified", "greater than", "May 2024", false,
            "Warning: 'May 2024' is not a date (YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS]), so the rule does not "
            "match"},
        RuleCase{"UnknownCriterion", "a.txt", 1, "Colour", "equals", "red", false,
                 "Warning: Unknown criterion 'colour'"},
        RuleCase{"UnknownOperator", "a.txt", 1, "name", "Starts With", "a", false,
                 "Warning: Unknown operator 'starts with'"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MatchesRule, CreationCriteriaReadTheCreationTimeInAnyCase) {
    test::TempDir dir;
    const fs::path file = dir.write("new.txt", "x");
    const auto old = platform::from_local_time({2020, 1, 15, 8, 0, 0, 0});
    // The old modification time tells the two dates apart: a rule that read it for the creation
    // date would match 2020-01 below.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(*old));
    const auto created = platform::file_creation_time(file);
    ASSERT_TRUE(created);
    // With equal times the test could not tell which of the two was read, so it is skipped.
    if (*created == *old) GTEST_SKIP() << "this file system keeps no creation time";
    const auto local = platform::to_local_time(*created);
    const std::string month = date_text(*local).substr(0, 7);

    for (const char* criterion : {"Date Created", "date_created", "created", "DATE CREATED"}) {
        SCOPED_TRACE(criterion);
        EXPECT_TRUE(
            matches_rule(file, {{"criterion", criterion}, {"operator", "contains"}, {"value", month}}));
        EXPECT_FALSE(
            matches_rule(file, {{"criterion", criterion}, {"operator", "contains"}, {"value", "2020-01"}}));
    }
}

TEST(MatchesRule, AFileThatCannotBeReadHasSizeZeroAndNoDates) {
    test::TempDir dir;
    const fs::path gone = dir / "gone.txt";
    // Size 0 is a real value for the comparison, so a size rule can match a file that cannot be
    // read.
    EXPECT_TRUE(matches_rule(gone, {{"criterion", "size"}, {"operator", "equals"}, {"value", 0}}));
    // An absent date matches nothing, not even the text "None" a careless conversion would give.
    EXPECT_FALSE(matches_rule(gone, {{"criterion", "created"}, {"operator", "contains"}, {"value", ""}}));
    // The limit lies far in the future, so an absent date taken as zero or as some early time
    // would match and be noticed.
    EXPECT_FALSE(
        matches_rule(gone, {{"criterion", "modified"}, {"operator", "less than"}, {"value", "2999-01-01"}}));
}

struct DateCase {
    const char* label;
    LocalDateTime created;
    const char* op;
    const char* value;
    bool matches;
};

std::ostream& operator<<(std::ostream& out, const DateCase& c) {
    return out << c.label;
}

class MatchesADate : public ::testing::TestWithParam<DateCase> {};

TEST_P(MatchesADate, ComparesTheLocalTime) {
    const DateCase& c = GetParam();
    const auto when = platform::from_local_time(c.created);
    ASSERT_TRUE(when);
    // Both members describe the same moment, once as an instant and once as local time, so they
    // must agree.
    const FileProperty property = std::optional<FileDate>(FileDate{*when, c.created});
    EXPECT_EQ(property_matches(property, c.op, c.value), c.matches);
}

// contains searches the written form of the date, where 120 microseconds appear as 09.000120.
// equals stops at the second, so 300 microseconds do not matter. The first two cases lie on either
// side of a month's end.
INSTANTIATE_TEST_SUITE_P(
    Dates, MatchesADate,
    ::testing::Values(
        DateCase{"ContainsItsMonth", {2024, 5, 31, 23, 59, 59, 500000}, "contains", "2024-05", true},
        DateCase{"ContainsNotTheNextMonth", {2024, 6, 1, 0, 0, 0, 0}, "contains", "2024-05", false},
        DateCase{"ContainsItsMicroseconds", {2024, 5, 3, 7, 5, 9, 120}, "contains", "09.000120", true},
        DateCase{"GreaterThanAnEarlierDay", {2024, 5, 3, 7, 5, 9, 0}, "greater than", "2024-5-2", true},
        DateCase{"NotGreaterThanALaterMinute", {2024, 5, 3, 7, 5, 9, 0}, ">", "2024-05-03 07:06", false},
        DateCase{"LessThanALaterDay", {2024, 5, 3, 7, 5, 9, 0}, "less than", "2024-05-04", true},
        DateCase{"EqualsItsSecond", {2024, 5, 3, 7, 5, 9, 300}, "equals", "2024-05-03 07:05:09", true},
        DateCase{"EqualsNotAnotherSecond", {2024, 5, 3, 7, 5, 9, 0}, "==", "2024-05-03 07:05:10", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DateText, WritesMicrosecondsOnlyWhenThereAreAny) {
    EXPECT_EQ(date_text({2025, 1, 31, 23, 59, 59, 0}), "2025-01-31 23:59:59");
    // The fraction is padded to six digits: 6 microseconds are .000006, whereas .6 would mean six
    // tenths of a second.
    EXPECT_EQ(date_text({2025, 1, 2, 3, 4, 5, 6}), "2025-01-02 03:04:05.000006");
}

// fields counts the parts that were typed: 3 for a day, 5 with a minute, 6 with a second. Without
// it, a day and its midnight would look alike, since missing parts are filled with 0.
TEST(ReadTypedDate, ReadsADayAMinuteOrASecondAndNothingElse) {
    const auto day = read_typed_date("2024-5-3");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->local, (LocalDateTime{2024, 5, 3, 0, 0, 0, 0}));
    EXPECT_EQ(day->fields, 3);
    const auto minute = read_typed_date(" 2024-05-03 7:05 ");
    ASSERT_TRUE(minute);
    EXPECT_EQ(minute->local, (LocalDateTime{2024, 5, 3, 7, 5, 0, 0}));
    EXPECT_EQ(minute->fields, 5);
    EXPECT_EQ(read_typed_date("2024-05-03 07:05:09")->fields, 6);
    EXPECT_TRUE(read_typed_date("2024-02-29"));

    // The list mixes incomplete dates, days and times that do not exist (31 April, 24:00) and
    // other forms such as a T separator. Text after a complete date also makes it unreadable,
    // unlike surrounding spaces.
    for (const char* bad :
         {"", "2024", "2024-05", "2023-02-29", "2024-13-01", "2024-04-31", "2024-05-03T07:05",
          "2024-05-03 24:00", "2024-05-03 07:60", "2024-05-03 07:05:09 x", "03.05.2024"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_typed_date(bad));
    }
}

} // namespace
} // namespace tessaly::desktop
