/*
 * Checks the log lines on stderr and the lenient reading of the automation config, from bytes on
 * disk up to single settings. One parameterised test takes each ReadCase, puts its bytes in a
 * temporary folder, calls load_config_safe and compares both the returned optional and the
 * captured stderr. The tests after it work on JSON parsed in memory and need no file. A
 * ConsoleCapture has to exist before the call whose output is checked, and the log threshold is
 * shared state that a test must put back.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/automation/config.hpp"
#include "back_function/automation/log.hpp"
#include "back_function/common/console.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using test::Json;

TEST(AutomationLog, WritesLevelRootAndMessageFromWarningUp) {
    common::ConsoleCapture console;
    log_info("hidden by default");
    log_warning("Folder not found: /x");
    log_error("Error in thread /x: boom");
    EXPECT_EQ(console.err(), "WARNING:root:Folder not found: /x\nERROR:root:Error in thread /x: boom\n");
    EXPECT_EQ(console.out(), "");

    // The capture still holds the two earlier lines, so the next check cuts the text from the last
    // "INFO" onwards. Had nothing been written, rfind would give npos and substr would throw,
    // which also fails the test.
    set_log_threshold(Level::Info);
    log_info("--- MANAGER STARTED ---");
    EXPECT_EQ(console.err().substr(console.err().rfind("INFO")), "INFO:root:--- MANAGER STARTED ---\n");
    // The threshold outlives this test, so it goes back to Warning for the tests that expect a
    // quiet stderr.
    set_log_threshold(Level::Warning);
}

// Ends at the open parenthesis because the file name, line and column that follow differ from case
// to case.
constexpr const char* INVALID_JSON = "WARNING:root:JSON is invalid (maybe being written to?). Retrying... (";

struct ReadCase {
    const char* name;
    std::string bytes; // written to the file; "<none>" for no file, "<dir>" for a folder
    bool usable;
    const char* line; // the start of the one expected stderr line, or "" for none
};

class LoadConfigSafe : public ::testing::TestWithParam<ReadCase> {};

// The file is prepared before the capture starts, so only load_config_safe can add to the text
// compared here.
TEST_P(LoadConfigSafe, ReadsOrRefusesQuietlyOrWithOneLine) {
    const auto& c = GetParam();
    test::TempDir dir;
    const auto file = dir / "automation_config.json";
    if (c.bytes == "<dir>")
        fs::create_directory(file);
    else if (c.bytes != "<none>")
        std::ofstream(file, std::ios::binary) << c.bytes;
    common::ConsoleCapture console;
    const auto value = load_config_safe(file.string());
    EXPECT_EQ(value.has_value(), c.usable);
    if (*c.line) {
        // rfind with position 0 can match only at the start, so this is a "starts with" check; the
        // newline count then rules out a second line.
        EXPECT_EQ(console.err().rfind(c.line, 0), 0u) << console.err();
        EXPECT_EQ(test::count_of(console.err(), "\n"), 1u);
    } else {
        EXPECT_EQ(console.err(), "");
    }
}

// The explicit length 4 keeps the NUL and the brace after it; without it the string would end at
// "[]", which is a usable config. A bare null is valid JSON yet counts as no config, silently,
// while an object is accepted even though it is not a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfigSafe,
    ::testing::Values(ReadCase{"NoFile", "<none>", false, ""}, ReadCase{"Empty", "", false, ""},
                      ReadCase{"Blanks", " \n\t \r\n", false, ""},
                      ReadCase{"Invalid", "[[\"/a\", {", false, INVALID_JSON},
                      ReadCase{"NotUtf8", "[\"\xff\xfe\"]", false, INVALID_JSON},
                      ReadCase{"TextAfterTheValue", std::string("[]\0{", 4), false, INVALID_JSON},
                      ReadCase{"Folder", "<dir>", false, "ERROR:root:Error reading config: "},
                      ReadCase{"Null", "null", false, ""}, ReadCase{"EmptyList", " [] ", true, ""},
                      ReadCase{"Object", "{\"a\": 1}", true, ""},
                      ReadCase{"Entries", "[[\"/a\", {\"settings\": {}, \"rules\": []}]]", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadConfigSafe, TheInvalidJsonWarningNamesTheFileAndThePlace) {
    test::TempDir dir;
    // The stray x follows the closing bracket on the third line, as its second character, hence
    // ":3:2:" in the expected warning.
    const auto file = dir.write("automation_config.json", "[\n [\"/a\", {\"settings\": {}}]\n]x");
    common::ConsoleCapture console;
    EXPECT_FALSE(load_config_safe(file.string()));
    EXPECT_EQ(console.err(),
              std::string(INVALID_JSON) + file.string() + ":3:2: text after the value ('x'))\n");
}

TEST(AutomationConfig, ListsThePathsOfWellFormedEntriesInFileOrder) {
    // Only a list that starts with a text and has an object second is an entry. An extra third
    // element does no harm, and "/b" is listed twice because duplicates are kept.
    const Json config = Json::parse(R"([
        ["/b", {}], "loose text", ["/short"], [5, {}], ["/a", {"settings": {}}, "extra"], ["/b", {"rules": [1]}], {}
    ])");
    EXPECT_EQ(listed_paths(config), (std::vector<std::string>{"/b", "/a", "/b"}));
    EXPECT_TRUE(listed_paths(Json::parse(R"({"/a": {}})")).empty());
    EXPECT_TRUE(listed_paths(Json(42)).empty());

    const Json* first_b = find_folder_record(config, "/b");
    ASSERT_NE(first_b, nullptr);
    EXPECT_EQ(*first_b, Json::object());                  // the first entry for a folder listed twice
    EXPECT_EQ(find_folder_record(config, "/B"), nullptr); // exact text
    EXPECT_EQ(find_folder_record(config, "/short"), nullptr);
}

TEST(AutomationConfig, ReadsTheFrequencyInMinutesWithOneAsTheFallback) {
    // Numbers written as text count, even with blanks around them: " 2.5 " gives 2.5. Zero,
    // negative, missing and non-numeric values all fall back to 1.
    const std::pair<const char*, double> cases[] = {
        {R"({"frequency": 0.25})", 0.25},
        {R"({"frequency": 1440})", 1440},
        {R"({"frequency": "10"})", 10},
        {R"({"frequency": " 2.5 "})", 2.5},
        {R"({})", 1},
        {R"({"frequency": "hourly"})", 1},
        {R"({"frequency": null})", 1},
        {R"({"frequency": 0})", 1},
        {R"({"frequency": -5})", 1},
        {R"({"frequency": [60]})", 1},
    };
    for (const auto& [text, minutes] : cases)
        EXPECT_DOUBLE_EQ(frequency_minutes(Json::parse(text)), minutes) << text;
}

} // namespace
} // namespace tessaly::automation
