/*
 * Checks criterion_matches against a table of rules and file facts, then checks that FileFacts
 * reads real files. A table row gives a file name, an optional size and an optional age, and no
 * file is created for it. The age is subtracted from kNow, and the same kNow is passed to the
 * matcher, so the result does not depend on when the test runs. The rows fix the treatment of
 * case, empty and absent values, part days and values of the wrong type. The last test uses a
 * temporary directory and the real clock instead.
 */
#include <gtest/gtest.h>

#include "back_function/automation/criteria.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {
using namespace std::chrono_literals;
using test::Json;

const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'700'000'000));
// Matches the unit of the "Size (MB)" criterion: a file of exactly this many bytes equals "1".
constexpr std::uintmax_t MB = 1048576;

struct CriterionCase {
    const char* name;
    std::string file;
    // Empty stands for a size that could not be read; a size rule then fails to match, even "less
    // than".
    std::optional<std::uintmax_t> size;
    // Age relative to kNow, not a point in time; empty means the creation time is unknown, which
    // is not the same as an age of zero.
    std::optional<Clock::duration> age;
    Json rule;
    bool matches;
};

// Builds a rule with just the keys the matcher needs. A discarded value leaves "Value" out
// altogether, so the table can tell an absent key from an empty string.
Json crit(const char* criteria, const char* operation, Json value) {
    Json r = Json::object();
    r["criteria"] = criteria;
    r["Operation"] = operation;
    if (!value.is_discarded()) r["Value"] = std::move(value);
    return r;
}
const Json kNoValue = Json(Json::value_t::discarded);

class Criteria : public ::testing::TestWithParam<CriterionCase> {};

TEST_P(Criteria, MatchAsTheTableSays) {
    const auto& c = GetParam();
    std::optional<Clock::time_point> created;
    if (c.age) created = kNow - *c.age;
    auto facts = FileFacts::fixed(c.file, c.size, created);
    EXPECT_EQ(criterion_matches(c.rule, facts, kNow), c.matches) << c.rule.dump();
}

// Sizes are compared with a tolerance for equals: MB + MB / 200 is about 1.005 and still equals 1,
// while MB + MB / 50 is about 1.02 and does not. Ages count in whole days: 30 days and 23 hours
// count as 30, which is not greater than 30, and 7 days and 5 hours equal 7. The lambda at the end
// turns `name` into the test's name, so names must be unique and hold nothing but letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Criteria,
    ::testing::Values(
        CriterionCase{"ExtDotted", "Notes.TXT", 1, {}, crit("Extension", "equals", ".txt"), true},
        CriterionCase{"ExtBare", "Notes.TXT", 1, {}, crit("Extension", "equals", "txt"), true},
        CriterionCase{"ExtUpper", "Notes.TXT", 1, {}, crit("Extension", "equals", "TXT"), true},
        CriterionCase{"ExtOther", "Notes.txt.bak", 1, {}, crit("Extension", "equals", "txt"), false},
        CriterionCase{"ExtEmptyEqualsBareDot", "draft.", 1, {}, crit("Extension", "equals", ""), true},
        CriterionCase{"ExtEmptyEqualsNotPlain", "draft.txt", 1, {}, crit("Extension", "equals", ""), false},
        CriterionCase{"ExtEmptyContainsAny", "draft.txt", 1, {}, crit("Extension", "contains", ""), true},
        CriterionCase{
            "ExtAbsentContainsAny", "draft.md", 1, {}, crit("Extension", "contains", kNoValue), true},
        CriterionCase{"ExtContainsNeedsExtension", "README", 1, {}, crit("Extension", "contains", ""), false},
        CriterionCase{"ExtContainsPart", "photo.jpeg", 1, {}, crit("Extension", "contains", "jp"), true},
        CriterionCase{"ExtDotfileHasNone", ".profile", 1, {}, crit("Extension", "equals", ".profile"), false},
        CriterionCase{"ExtCyrillic", "звіт.ДОК", 1, {}, crit("Extension", "equals", "док"), true},
        CriterionCase{"NameEquals", "Report.pdf", 1, {}, crit("Name", "equals", "report"), true},
        CriterionCase{
            "NameEqualsNoDotAdded", "Report.pdf", 1, {}, crit("Name", "equals", "Report.pdf"), false},
        CriterionCase{"NameContains", "Invoice-2024.pdf", 1, {}, crit("Name", "contains", "ICE-20"), true},
        CriterionCase{"NameContainsNotInExtension", "a.pdf", 1, {}, crit("Name", "contains", "pdf"), false},
        CriterionCase{"NameContainsEmpty", "a.pdf", 1, {}, crit("Name", "contains", ""), true},
        CriterionCase{"NameGreaterNever", "b.pdf", 1, {}, crit("Name", "greater than", "a"), false},
        CriterionCase{"SizeGreater", "big.iso", 3 * MB, {}, crit("Size (MB)", "greater than", "2.5"), true},
        CriterionCase{"SizeNotGreater", "big.iso", 2 * MB, {}, crit("Size (MB)", "greater than", "2"), false},
        CriterionCase{"SizeLess", "s.txt", MB / 2, {}, crit("Size (MB)", "less than", "1"), true},
        CriterionCase{"SizeEqualsExact", "one.bin", MB, {}, crit("Size (MB)", "equals", "1"), true},
        CriterionCase{
            "SizeEqualsWithin", "one.bin", MB + MB / 200, {}, crit("Size (MB)", "equals", "1"), true},
        CriterionCase{
            "SizeEqualsOutside", "one.bin", MB + MB / 50, {}, crit("Size (MB)", "equals", "1"), false},
        CriterionCase{"SizeValueNumber", "one.bin", MB, {}, crit("Size (MB)", "equals", 1), true},
        CriterionCase{"SizeValueNotNumber", "one.bin", MB, {}, crit("Size (MB)", "equals", "one"), false},
        CriterionCase{"SizeUnreadable", "gone.bin", {}, {}, crit("Size (MB)", "less than", "10"), false},
        CriterionCase{"SizeContainsNever", "one.bin", MB, {}, crit("Size (MB)", "contains", "1"), false},
        CriterionCase{"CreatedOlder", "old.log", 1, 31 * 24h + 1h,
                      crit("Created (Days)", "greater than", "30"), true},
        CriterionCase{"CreatedNotWholeDay", "old.log", 1, 30 * 24h + 23h,
                      crit("Created (Days)", "greater than", "30"), false},
        CriterionCase{"CreatedYounger", "new.log", 1, 2h, crit("Created (Days)", "less than", "1"), true},
        CriterionCase{"CreatedEquals", "w.log", 1, 7 * 24h + 5h, crit("Created (Days)", "equals", "7"), true},
        CriterionCase{"CreatedUnreadable", "w.log", 1, {}, crit("Created (Days)", "less than", "100"), false},
        CriterionCase{"CreatedValueNotNumber", "w.log", 1, 2h, crit("Created (Days)", "less than", "soon"),
                      false},
        CriterionCase{"UnknownCriterion", "a.txt", 1, {}, crit("Colour", "equals", "red"), false},
        CriterionCase{"OperationCaseCounts", "a.txt", 1, {}, crit("Extension", "Equals", "txt"), false},
        CriterionCase{"ValueList", "a.txt", 1, {}, crit("Name", "contains", Json::array()), false},
        CriterionCase{"NotAnObject", "a.txt", 1, {}, Json::array({"Extension", "equals", "txt"}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileFacts, ReadsSizeAndCreationFromTheFileOnlyWhenAsked) {
    test::TempDir dir;
    const auto path = dir.write("data.bin", std::string(2048, 'x'));
    FileFacts facts(path, "data.bin");
    EXPECT_EQ(facts.size(), 2048u);
    ASSERT_TRUE(facts.created());
    // The distance is taken in both directions because the file system's clock and the program's
    // clock need not agree exactly.
    EXPECT_LT(std::chrono::abs(Clock::now() - *facts.created()), 1h);
    // Without a third argument the matcher supplies the current time itself; a file made moments
    // ago is zero whole days old, which is less than 1.
    EXPECT_TRUE(criterion_matches(test::rule("Created (Days)", "less than", "1", "Delete"), facts));

    // A missing file gives empty facts rather than an exception, the same state that the
    // unreadable rows of the table feed in.
    FileFacts missing(dir / "missing.bin", "missing.bin");
    EXPECT_FALSE(missing.size());
    EXPECT_FALSE(missing.created());
}

} // namespace
} // namespace tessaly::automation
