/*
 * Checks how renaming profiles turn into field records, from single date formats up to the JSON
 * file that stores them. The table-driven suites cover translating brace date formats and
 * splitting old naming templates into records. The profile tests build on that: a profile without
 * its own fields is compared with what legacy_field_records returns. The last tests use a fixture
 * that gives each test a temporary folder, where text is written, loaded into RenamingProfiles,
 * queried, changed and saved again.
 */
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
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row types. The constraint leaves out rows without a label, such as BracesCase, which keep the
// default printing.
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

// A literal percent sign is doubled when brace tokens are translated, because strftime would read
// a single one as the start of a conversion. A format with no brace tokens passes through
// unchanged, so "%Y-%m-%d" does not become "%%Y-%%m-%%d". An unknown token such as {week} stays as
// text.
INSTANTIATE_TEST_SUITE_P(
    Legacy, BracesFormats,
    ::testing::Values(BracesCase{"{year}{month}{day}_{hour}{minute}", "%Y%m%d_%H%M"},
                      BracesCase{"{day}.{month}.{year} {hour}h{minute}m{second}s", "%d.%m.%Y %Hh%Mm%Ss"},
                      BracesCase{"{year} 100%", "%Y 100%%"}, BracesCase{"{year}-{week}", "%Y-{week}"},
                      BracesCase{"%Y-%m-%d", "%Y-%m-%d"}, BracesCase{"", ""}));

// Builds one expected record. The "Skip" is fixed here because records from old templates carry
// it, unlike the "Skip File" default filled into field_config entries.
Json record(const char* title, const char* text, const char* type, const char* format,
            const char* separator) {
    return Json{{"title", title},   {"display_text", text},   {"data_type", type},
                {"format", format}, {"separator", separator}, {"if_absent", "Skip"}};
}

struct LegacyCase {
    // Also becomes the suffix of the test name, so it must be unique within the suite and free of
    // spaces and punctuation.
    const char* label;
    const char* naming_template;
    Json parameters;
    Json expected;
};

class LegacyTemplates : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyTemplates, BecomeFieldRecords) {
    EXPECT_EQ(legacy_field_records(GetParam().naming_template, GetParam().parameters), GetParam().expected);
}

// In the first row IMG_DATETIME must match as a whole, not as static text followed by DATETIME.
// The separator parameter, "_" when absent, reaches date, timestamp and metadata records, while
// text and original name records get an empty one. Static text keeps its spaces: "trip DATETIME
// end" gives "trip ", the date and " end".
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

// The profile also has a naming_template, which must be ignored because field_config is not empty.
// Each entry keeps the members it has and gains the missing ones, so the second keeps its title
// and gets the type "Text".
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

// The first profile has no naming_template either, so ORIGINAL_NAME stands in for it.
TEST(ProfileFields, AnEmptyOrMissingFieldConfigFallsBackToTheLegacyTemplate) {
    EXPECT_EQ(profile_field_records(Json{{"field_config", Json::array()}}),
              legacy_field_records("ORIGINAL_NAME", Json::object()));
    EXPECT_EQ(
        profile_field_records(Json{{"naming_template", "DATETIME"}, {"parameters", {{"separator", "+"}}}}),
        legacy_field_records("DATETIME", Json{{"separator", "+"}}));
}

// renaming_config_path() takes no argument and depends on the folder set beforehand, so both path
// tests set their own first.
TEST(ConfigPath, LiesInTheResourceFolderWhenItIsWritable) {
    test::TempDir resources;
    common::set_resource_folder(resources.path());
    EXPECT_EQ(renaming_config_path(), resources.path() / "renaming_config.json");
    EXPECT_TRUE(std::filesystem::is_empty(resources.path())); // the write probe leaves nothing behind
}

TEST(ConfigPath, FallsBackToTheWorkingDirectory) {
    test::TempDir work;
    test::ScopedCwd cwd(work.path());
    // This subfolder is never created, so nothing can be written there.
    common::set_resource_folder(work.path() / "missing");
    EXPECT_EQ(renaming_config_path(), work.path() / "renaming_config.json");
}

// Only the first stored extension counts, and it gains a leading dot unless it has one or is "*".
// Writing strips the dot again, and "All" is stored as an empty list, which reads back as no type.
TEST(ProfileFileType, ReadsAndWritesTheSelectorsTypes) {
    const struct {
        const char* stored;
        std::optional<std::string> type;
    } cases[] = {{R"j(["jpg"])j", ".jpg"}, {R"j(["jpg", "png"])j", ".jpg"}, {R"j([".jpg"])j", ".jpg"},
                 {R"j(["*"])j", "*"},      {R"j([])j", std::nullopt},       {R"j([""])j", std::nullopt},
                 {"null", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(profile_file_type(Json{{"file_extensions", Json::parse(c.stored)}}), c.type) << c.stored;
    EXPECT_EQ(profile_file_type(Json::object()), std::nullopt);
    EXPECT_EQ(stored_file_extensions(".jpg"), Json::parse(R"j(["jpg"])j"));
    EXPECT_EQ(stored_file_extensions("All"), Json::array());
}

class RenamingProfilesFile : public ::testing::Test {
protected:
    // Must be declared before profiles, whose initializer uses it to build the path.
    test::TempDir dir;
    RenamingProfiles profiles{dir / "renaming_config.json"};
};

TEST_F(RenamingProfilesFile, LoadingTellsWhatTheFileHeld) {
    using Status = RenamingProfilesLoad::Status;
    // Has to run before the loop writes the file.
    EXPECT_EQ(profiles.load().status, Status::Missing);
    const struct {
        const char* text;
        Status status;
        const char* detail;
    } cases[] = {{"{ not json", Status::InvalidJson, ""},
                 {"[1]", Status::NotAnObject, "array"},
                 {R"j({"a": {}})j", Status::Loaded, ""}};
    for (const auto& c : cases) {
        dir.write("renaming_config.json", c.text);
        const auto loaded = profiles.load();
        EXPECT_EQ(loaded.status, c.status) << c.text;
        // An empty detail in a row means the detail is not compared, as for the parser failure.
        if (*c.detail) {
            EXPECT_EQ(loaded.detail, c.detail);
        }
        EXPECT_EQ(profiles.profiles().size(), c.status == Status::Loaded ? 1u : 0u) << c.text;
    }
}

// The third row puts "z" before "a" to show that file order decides, not the alphabet, so loading
// must preserve member order.
TEST_F(RenamingProfilesFile, TheStartUpProfileIsCameraShotsThenCustomThenTheFirstWritten) {
    const struct {
        const char* text;
        std::optional<std::string> chosen;
    } cases[] = {{R"j({"z": {}, "Custom": {}, "Camera shots": {}})j", "Camera shots"},
                 {R"j({"z": {}, "Custom": {}})j", "Custom"},
                 {R"j({"z": {}, "a": {}})j", "z"},
                 {"{}", std::nullopt}};
    for (const auto& c : cases) {
        dir.write("renaming_config.json", c.text);
        profiles.load();
        EXPECT_EQ(profiles.startup_profile(), c.chosen) << c.text;
    }
}

TEST_F(RenamingProfilesFile, PuttingKeepsARecordsPlaceAndOtherMembersAndSavingWritesItWhole) {
    dir.write("renaming_config.json",
              R"j({"B": {"naming_template": "DATETIME", "source_folder": "/x"}, "A": {}})j");
    profiles.load();
    const Json fields = Json::array({Json{{"data_type", "Text"}, {"display_text", "Фото"}}});
    // B already exists: it stays first and keeps naming_template, while the missing folder
    // overwrites "/x" with null. New is appended after A, although sorted_names() lists the names
    // alphabetically.
    profiles.put("B", std::nullopt, ".jpg", fields);
    profiles.put("New", std::string("/photos"), "All", fields);
    EXPECT_EQ(profiles.sorted_names(), (std::vector<std::string>{"A", "B", "New"}));
    ASSERT_TRUE(profiles.save());
    const Json expected = Json::parse(R"j({
        "B": {"naming_template": "DATETIME", "source_folder": null, "file_extensions": ["jpg"],
              "field_config": [{"data_type": "Text", "display_text": "Фото"}]},
        "A": {},
        "New": {"source_folder": "/photos", "file_extensions": [],
                "field_config": [{"data_type": "Text", "display_text": "Фото"}]}})j");
    // Compares text rather than parsed values, so member order and the indent of four count too.
    EXPECT_EQ(test::read_file(dir / "renaming_config.json"), config::json_text(expected, 4));
    EXPECT_TRUE(profiles.remove("A"));
    EXPECT_FALSE(profiles.remove("A"));
    EXPECT_FALSE(profiles.contains("A"));
}

} // namespace
} // namespace tessaly::renaming
