#include "back_function/renaming/renaming_profiles.hpp"

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::renaming {
namespace {
using config::Json;

// Parameter rows print as their labels in test output.
template <class T>
requires requires(const T& t) {
    t.label;
}
void PrintTo(const T& row, std::ostream* os) {
    *os << row.label;
}

struct BracesCase {
    const char* in;
    const char* out;
};

class BracesFormats : public ::testing::TestWithParam<BracesCase> {};

TEST_P(BracesFormats, TranslateIntoStrftime) {
    EXPECT_EQ(translate_braces_date_format(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, BracesFormats,
    ::testing::Values(BracesCase{"{year}{month}{day}_{hour}{minute}", "%Y%m%d_%H%M"},
                      BracesCase{"{day}.{month}.{year} {hour}h{minute}m{second}s", "%d.%m.%Y %Hh%Mm%Ss"},
                      BracesCase{"{year} 100%", "%Y 100%%"}, BracesCase{"{year}-{week}", "%Y-{week}"},
                      BracesCase{"%Y-%m-%d", "%Y-%m-%d"}, BracesCase{"", ""}));

Json record(const char* title, const char* text, const char* type, const char* format,
            const char* separator) {
    return Json{{"title", title},   {"display_text", text},   {"data_type", type},
                {"format", format}, {"separator", separator}, {"if_absent", "Skip"}};
}

struct LegacyCase {
    const char* label;
    const char* naming_template;
    Json parameters;
    Json expected;
};

class LegacyTemplates : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyTemplates, BecomeFieldRecords) {
    EXPECT_EQ(legacy_field_records(GetParam().naming_template, GetParam().parameters), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, LegacyTemplates,
    ::testing::Values(
        LegacyCase{"TokensAndStaticText", "IMG_DATETIME-ORIGINAL_NAME", Json::object(),
                   Json::array(
                       {record("Field 1 (Metadata Key)", "IMG_DATETIME", "Metadata Key", "IMG_DATETIME", "_"),
                        record("Field 2 (Text)", "-", "Text", "", ""),
                        record("Field 3 (Original Name)", "ORIGINAL_NAME", "Original Name", "", "")})},
        LegacyCase{"DefaultDateFormatTranslated", "DATETIME", Json::object(),
                   Json::array({record("Field 1 (Date)", "DATETIME", "Date", "%Y%m%d_%H%M", "_")})},
        LegacyCase{"ParametersAndTextAtBothEnds", "trip DATETIME end",
                   Json{{"separator", "-"}, {"DATETIME", "{day}.{month}"}},
                   Json::array({record("Field 1 (Text)", "trip ", "Text", "", ""),
                                record("Field 2 (Date)", "DATETIME", "Date", "%d.%m", "-"),
                                record("Field 3 (Text)", " end", "Text", "", "")})},
        LegacyCase{"TimestampKeptAsItsOwnKind", "TIMESTAMP", Json::object(),
                   Json::array({record("Field 1 (Timestamp)", "TIMESTAMP", "Timestamp", "ms", "_")})},
        LegacyCase{"NoTokens", "plain", Json::object(),
                   Json::array({record("Field 1 (Text)", "plain", "Text", "", "")})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ProfileFields, FieldConfigGetsThePanelDefaults) {
    const Json profile = {
        {"field_config", Json::array({Json{{"data_type", "Date"}}, Json{{"title", "Mine"}}})},
        {"naming_template", "DATETIME"}};
    const Json expected = Json::array({Json{{"title", "Field"},
                                            {"display_text", ""},
                                            {"data_type", "Date"},
                                            {"format", ""},
                                            {"separator", "_"},
                                            {"if_absent", "Skip File"}},
                                       Json{{"title", "Mine"},
                                            {"display_text", ""},
                                            {"data_type", "Text"},
                                            {"format", ""},
                                            {"separator", "_"},
                                            {"if_absent", "Skip File"}}});
    EXPECT_EQ(profile_field_records(profile), expected);
}

TEST(ProfileFields, AnEmptyOrMissingFieldConfigFallsBackToTheLegacyTemplate) {
    EXPECT_EQ(profile_field_records(Json{{"field_config", Json::array()}}),
              legacy_field_records("ORIGINAL_NAME", Json::object()));
    EXPECT_EQ(
        profile_field_records(Json{{"naming_template", "DATETIME"}, {"parameters", {{"separator", "+"}}}}),
        legacy_field_records("DATETIME", Json{{"separator", "+"}}));
}

TEST(ConfigPath, LiesInTheResourceFolderWhenItIsWritable) {
    test::TempDir resources;
    common::set_resource_folder(resources.path());
    EXPECT_EQ(renaming_config_path(), resources.path() / "renaming_config.json");
    EXPECT_TRUE(std::filesystem::is_empty(resources.path())); // the write probe leaves nothing behind
}

TEST(ConfigPath, FallsBackToTheWorkingDirectory) {
    test::TempDir work;
    test::ScopedCwd cwd(work.path());
    common::set_resource_folder(work.path() / "missing");
    EXPECT_EQ(renaming_config_path(), work.path() / "renaming_config.json");
}

} // namespace
} // namespace tessaly::renaming
