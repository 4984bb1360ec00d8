/*
 * Checks reading and writing a JSON profile file, including what is printed to the console.
 * Reading is driven by a table: a parameterised test puts each case's bytes into a fresh temporary
 * folder, reads them with debug on and compares both the value and the start of the output. The
 * writing tests go the other way and look at the exact bytes, at the value read back and at what a
 * failed write leaves on disk. The output capture has to exist before the call under test, or the
 * text would be missed.
 */
#include "back_function/config/profiles.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::config {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

struct ReadCase {
    const char* name;
    // Optional, because an existing file of zero bytes and a missing file give different messages.
    std::optional<std::string> content; // nullopt: nothing at the path
    Json expected;
    const char* message_start;
};

class ReadingProfsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingProfsTest, GivesTheValueOrAnEmptyObject) {
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir / "profile.json";
    if (c.content) dir.write("profile.json", *c.content);
    common::ConsoleCapture console;
    const Json value = reading_profs(true, path.string());
    EXPECT_EQ(value, c.expected);
    // Searching backwards from position 0 can only match at index 0, so this is a "starts with"
    // test; the rest of the output, such as a parser's own words, stays free.
    EXPECT_EQ(console.out().rfind(c.message_start, 0), 0u) << console.out();
}

// In invalid_utf8 the byte C3 opens a two-byte character, but 28 is a plain "(" and cannot
// continue it. The last argument turns the name field into the test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingProfsTest,
    ::testing::Values(
        ReadCase{"zero_bytes", std::string(), Json::object(),
                 "Під час зчитування файл виявився порожнім: {}"},
        ReadCase{"missing", std::nullopt, Json::object(), "Під час зчитування не виявилося такого шляху: {}"},
        ReadCase{"empty_object", std::string("{}"), Json::object(), "Успішне зчитування:\n{}"},
        ReadCase{"empty_array_stays_array", std::string("[]"), Json::array(), "Успішне зчитування:\n[]"},
        ReadCase{"invalid", std::string("{\"a\": [1,"), Json::object(),
                 "Під час зчитування виникла помилка: "},
        ReadCase{"byte_order_mark", std::string("\xEF\xBB\xBF{\"a\": 1}"), Json{{"a", 1}},
                 "Успішне зчитування:\n"},
        ReadCase{"invalid_utf8", std::string("{\"a\": \"\xC3\x28\"}"), Json::object(),
                 "Під час зчитування виникла помилка: "},
        ReadCase{"value", std::string("{\"a\": [1, \"б\"]}"), Json{{"a", Json::array({1, "б"})}},
                 "Успішне зчитування:\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadingProfs, AFolderReadsAsEmptyObject) {
    TempDir dir;
    fs::create_directory(dir / "folder.json");
    common::ConsoleCapture console;
    EXPECT_EQ(reading_profs(true, (dir / "folder.json").string()), Json::object());
    EXPECT_NE(console.out().find("Тому словник порожній: {}"), std::string::npos);
}

TEST(ReadingProfs, IsSilentWithoutDebug) {
    TempDir dir;
    common::ConsoleCapture console;
    reading_profs(false, (dir / "none.json").string());
    EXPECT_EQ(console.out(), "");
}

// The expected text also fixes the order of members: sorted by bytes, "n" (6E) would come before
// "назва" (D0...), so insertion order must be kept. 1.0 must stay 1.0, and no newline ends the
// file.
TEST(WritingProfs, WritesIndentOneAndReadsBack) {
    TempDir dir;
    const auto path = (dir / "out.json").string();
    const Json data{{"назва", "Фото"}, {"n", 1.0}};
    common::ConsoleCapture console;
    ASSERT_TRUE(writing_profs(path, data, true));
    EXPECT_EQ(read_file(path), "{\n \"назва\": \"Фото\",\n \"n\": 1.0\n}");
    EXPECT_EQ(console.out(), "Дані успішно записано до " + path + "\n");
    EXPECT_EQ(reading_profs(false, path), data);
}

TEST(WritingProfs, IntoAMissingFolderFailsAndCreatesNothing) {
    TempDir dir;
    const auto path = (dir / "no" / "such" / "out.json").string();
    common::ConsoleCapture console;
    EXPECT_FALSE(writing_profs(path, Json::object(), true));
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_EQ(console.out().rfind("Виникла помилка: ", 0), 0u);
}

// The second value is shorter than the first, so bytes left over from the first would show up when
// reading back.
TEST(WritingProfs, FileHoldsExactlyTheLastValue) {
    TempDir dir;
    const auto path = (dir / "last.json").string();
    ASSERT_TRUE(writing_profs(path, Json{{"a", 1}, {"b", 2}}));
    ASSERT_TRUE(writing_profs(path, Json{{"c", 3}}));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(reading_profs(false, path), (Json{{"c", 3}}));
}

} // namespace
} // namespace tessaly::config
