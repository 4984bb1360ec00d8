/*
 * Feeds rename templates, written as JSON text, through normalize_template and build_template_name
 * and compares the file name that comes out with an exact string. The table cases share one set of
 * inputs: the name "Report", a file date of 17 May 2024 at 09:05:03 and a fallback moment in 2030,
 * so the year in a result tells which date was used. Records come in two forms, "type" with
 * "value" and "data" with "format", and both pass through the same two calls. Two plain tests
 * after the table ask whether a template needs the file date and which date directive it cannot
 * honour.
 */
#include <gtest/gtest.h>

#include "back_function/automation/name_template.hpp"
#include "tests/automation/test_helpers.hpp"

namespace tessaly::automation {
namespace {
using test::Json;

// Months count from 1: 5 is printed as "05" for May.
CalendarTime when(int y, int mo, int d, int h, int mi, int s) {
    return platform::calendar_date(y, mo, d, h, mi, s);
}

// One row of the table; its first field becomes the test's name, so it must be unique and hold no
// spaces.
struct TemplateCase {
    const char* name;
    const char* records; // JSON as a rule keeps it in "Details"
    std::string expected;
    // False empties the file date: a "type" date then falls back to the 2030 moment, while a
    // "data" date follows its "if_absent".
    bool date_readable = true;
};

class BuildTemplateName : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(BuildTemplateName, JoinsPartsAsTheRenameActionDoes) {
    const auto& c = GetParam();
    // Hour, minute and second are single digits so that missing zero padding would show: 9, 5, 3
    // must give "09-05-03".
    TemplateInputs in{"Report", when(2024, 5, 17, 9, 5, 3), when(2030, 1, 2, 3, 4, 5)};
    if (!c.date_readable) in.created.reset();
    EXPECT_EQ(build_template_name(normalize_template(Json::parse(c.records)), in), c.expected) << c.records;
}

// One closing hyphen or underscore is dropped, not a run: "x" with "--" gives "x-", and a closing
// "." stays. A part that ends up empty takes its separator with it, so "###" vanishes before
// "Report". Forbidden characters are removed from text, "../../etc/x" giving "....etcx", but in a
// date format they turn into hyphens, "DD/MM/YYYY" giving "17-05-2024". The "*" of "Fill with [*]"
// is forbidden too, which leaves "[]".
INSTANTIATE_TEST_SUITE_P(
    Parts, BuildTemplateName,
    ::testing::Values(
        TemplateCase{"TrailingSeparatorDropped",
                     R"([{"type": "original_name", "separator": "_"}, {"type": "date", "separator": "-"}])",
                     "Report_2024-05-17"},
        TemplateCase{"TwoHyphensKeepOne", R"([{"type": "text", "value": "x", "separator": "--"}])", "x-"},
        TemplateCase{"OnlyTheseThreeDropped", R"([{"type": "text", "value": "x", "separator": "."}])", "x."},
        TemplateCase{"EmptyPartSkipsItsSeparator",
                     R"([{"type": "text", "value": "", "separator": "###"}, {"type": "original_name"}])",
                     "Report"},
        TemplateCase{"UnknownTypeIsEmpty", R"([{"type": "exif", "separator": "_"}, {"value": "a"}])", "a"},
        TemplateCase{"NoTypeNoValueIsEmpty", R"([{"separator": "_"}, {"type": "text", "value": "b"}])", "b"},
        TemplateCase{"TextTemplate", R"("plain")", "plain"},
        TemplateCase{"DateFormat", R"([{"type": "date", "format": "%d.%m.%Y %H-%M-%S"}])",
                     "17.05.2024 09-05-03"},
        TemplateCase{"UnknownDirectiveKept", R"([{"type": "date", "format": "%Y%Q"}])", "2024%Q"},
        TemplateCase{"UnreadableDateIsNow", R"([{"type": "date"}])", "2030-01-02", false},
        TemplateCase{"SeparatorsCannotLeaveTheFolder",
                     R"([{"type": "text", "value": "../../etc/x", "separator": "\\"}, {"value": "a:b*c?"}])",
                     "....etcxabc"},
        TemplateCase{"PartOfOnlyForbiddenCharsIsEmpty",
                     R"([{"value": "//", "separator": "_"}, {"value": "z"}])", "z"},
        TemplateCase{"AllEmpty", R"([{"value": ""}, {"type": "nothing"}])", ""},
        TemplateCase{"NonObjectsSkipped", R"([7, null, {"value": "k"}])", "k"},
        // Fields made by the template dialog.
        TemplateCase{"FieldDateDefaultFormat",
                     R"([{"data": "Date", "format": "DD/MM/YYYY", "separator": "-", "if_absent": "Skip"}])",
                     "17-05-2024"},
        TemplateCase{"FieldTimeTokens", R"([{"data": "Time", "format": "HH:mm:SS", "separator": "_"}])",
                     "09-05-03"},
        TemplateCase{"FieldTokensShort", R"([{"data": "Date", "format": "yy.MM.dd", "separator": ""}])",
                     "24.05.17"},
        TemplateCase{"FieldEmptyFormats",
                     R"([{"data": "Date", "format": "", "separator": "_"}, {"data": "Time", "format": ""}])",
                     "2024-05-17_09-05-03"},
        TemplateCase{"FieldStrftime", R"([{"data": "Date", "format": "%Y/%m"}])", "2024-05"},
        TemplateCase{"FieldTextIsTheFormat",
                     R"([{"data": "Original Name", "format": "", "separator": "_"},
                         {"data": "Text", "format": "final", "separator": "-"}])",
                     "Report_final"},
        TemplateCase{"FieldMissingKeysAsTheDialogShows",
                     R"([{"data": "Text", "format": "a"}, {"data": "Text", "format": "b"}])", "a-b"},
        TemplateCase{"FieldAbsentSkipped",
                     R"([{"data": "Date", "format": "YYYY", "separator": "_", "if_absent": "Skip"},
                         {"data": "Original Name", "separator": ""}])",
                     "Report", false},
        TemplateCase{"FieldAbsentFilled",
                     R"([{"data": "Date", "format": "YYYY", "separator": "_", "if_absent": "Fill with [*]"},
                         {"data": "Original Name", "separator": ""}])",
                     "[]_Report", false},
        TemplateCase{"FieldEmptyTextFilled",
                     R"([{"data": "Text", "format": "", "separator": "_", "if_absent": "Fill with [*]"}])",
                     "[]"},
        TemplateCase{"TypeWinsOverData", R"([{"type": "text", "value": "v", "data": "Date"}])", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// One date or time part in either record form is enough. The stray 3 in the third template is
// passed over without an error, and null or an empty object normalizes to no parts at all.
TEST(NameTemplate, KnowsWhenTheFileDateIsNeeded) {
    EXPECT_TRUE(template_needs_date(Json::parse(R"([{"type": "date"}])")));
    EXPECT_TRUE(template_needs_date(Json::parse(R"([{"data": "Time"}])")));
    EXPECT_FALSE(template_needs_date(Json::parse(R"([{"data": "Text"}, {"type": "original_name"}, 3])")));
    EXPECT_TRUE(normalize_template(Json(nullptr)).empty());
    EXPECT_TRUE(normalize_template(Json::object()).empty());
}

// The answer is the first directive in a date or time part that would be copied unchanged, or an
// empty string if there is none. In the second case the "%s" of the text part is passed over, so
// "%-d" is named; in the third a "%" with nothing after it is named alone.
TEST(NameTemplate, NamesTheFirstDateDirectiveItCopiesAsText) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"type": "date", "format": "%Y-%s"}])", "%s"},
        {R"([{"type": "text", "value": "%s"}, {"type": "date", "format": "%-d"}])", "%-d"},
        {R"([{"data": "Time", "format": "HH%"}])", "%"},
        {R"([{"data": "Date", "format": "DD/MM"}, {"type": "date"}])", ""},
        {R"([{"data": "Text", "format": "100%s"}])", ""}, // a text field holds no directives
    };
    for (const auto& [records, refused] : cases)
        EXPECT_EQ(unsupported_directive(normalize_template(Json::parse(records))), refused) << records;
}

} // namespace
} // namespace tessaly::automation
