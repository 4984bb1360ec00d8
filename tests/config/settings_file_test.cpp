/*
 * Checks how a settings file is read, judged and saved over. Damaged files are made byte by byte
 * in a table and handed to a shared check, while the single tests follow sequences of reads and
 * saves on one path. Many of them use a new SettingsFile for each step, because what was reported
 * or judged about a file has to outlast the object that read it. A read leaves a damaged file
 * untouched; the next save moves it to a name with ".damaged-" and a time, then writes the new
 * value.
 */
#include "back_function/config/settings_file.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/config/hostile_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::config {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::u8;

// Counts matches that do not overlap, since each search starts behind the last match. The part
// must not be empty, or the search would never move on.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

using hostile_test::HostileCase;
using hostile_test::kept_files;

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

// The row only makes the file and names the expected text; the order of read, save and comparison
// is set in check_hostile_file, which the POSIX suite calls too.
TEST_P(HostileFile, IsReportedWithItsNameKeptUntilASaveAndThenSetAside) {
    hostile_test::check_hostile_file(GetParam());
}

// Binary mode keeps line ends as given, on which the expected line and column numbers rely. The
// stream is a temporary, so the file is closed when the statement ends and a following resize
// works on finished contents.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFile,
    ::testing::Values(
        HostileCase{"too_deep", [](const fs::path& p) { write(p, std::string(100000, '[')); },
                    ":1:513: nested deeper than 512 levels", true},
        HostileCase{"deep_objects",
                    [](const fs::path& p) {
                        std::string s;
                        // Each level adds five bytes, so here the column would not equal the
                        // depth; the expected text leaves the position out.
                        for (int i = 0; i < 100000; ++i)
                            s += "{\"a\":";
                        write(p, s);
                    },
                    "nested deeper than 512 levels", true},
        HostileCase{"oversized",
                    [](const fs::path& p) {
                        write(p, "{}");
                        // One byte over the limit: 64 << 20 is 67108864, and the file becomes
                        // 67108865 bytes long.
                        fs::resize_file(p, (std::uintmax_t{64} << 20) + 1); // sparse: costs no disk
                    },
                    "is larger than 64 MiB", true},
        HostileCase{"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder", true},
        HostileCase{"trailing_comma", [](const fs::path& p) { write(p, "{\n \"a\": 1,\n}"); },
                    ":3:1: expected a name in double quotes", true},
        HostileCase{"not_utf8", [](const fs::path& p) { write(p, "{\"a\": \"\xC3\x28\"}"); },
                    ":1:8: a byte that is not UTF-8", true},
        HostileCase{"nul_then_text",
                    [](const fs::path& p) { write(p, std::string("{\"P\": {}}\0garbage {{{", 20)); },
                    ":1:10: text after the value (a NUL byte)", true},
        HostileCase{"text_after_value", [](const fs::path& p) { write(p, "{}\n}"); },
                    ":2:1: text after the value ('}')", true},
        HostileCase{"number_too_large",
                    [](const fs::path& p) { write(p, "{\n\n\n\n\n\n\n\n\n \"a\": 1e999}"); },
                    ":10:7: the number 1e999 is too large", true},
        HostileCase{"byte_order_mark", [](const fs::path& p) { write(p, "\xEF\xBB\xBF{\"a\": 1}"); }, "",
                    false},
        HostileCase{"only_blanks", [](const fs::path& p) { write(p, " \n"); }, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, AByteOrderMarkIsAccepted) {
    TempDir dir;
    const auto path = dir.write("a.json", "\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(SettingsFile(u8(path)).read(), (Json{{"a", 1}}));
}

// Follows one object through a failed read and two saves. The first save sets the damaged bytes
// aside; the second finds the good file that the first one wrote and has nothing to keep, so the
// count stays at one.
TEST(SettingsFile, AKeptFileHoldsTheOldBytesAndOnlyTheFirstSaveKeepsOne) {
    TempDir dir;
    const auto path = dir.write("profiles.json", "{\"One\": {}, \"Two\": {},}");
    SettingsFile file(u8(path));
    EXPECT_FALSE(file.read());
    EXPECT_EQ(read_file(path), "{\"One\": {}, \"Two\": {},}"); // untouched until a save
    const auto first = file.save(Json{{"New one", Json::object()}}, 1);
    ASSERT_TRUE(first.kept_aside);
    EXPECT_EQ(read_file(*first.kept_aside), "{\"One\": {}, \"Two\": {},}");
    // Only the leading 2 of the year is fixed, as the time differs with each run; the length check
    // below covers the rest of the pattern, 37 characters in all.
    EXPECT_TRUE(fs::path(*first.kept_aside).filename().string().starts_with("profiles.json.damaged-2"));
    EXPECT_EQ(fs::path(*first.kept_aside).filename().string().size(),
              std::string("profiles.json.damaged-YYYYmmdd-HHMMSS").size());
    EXPECT_FALSE(file.save(Json::object(), 1).kept_aside);
    EXPECT_EQ(kept_files(dir.path(), "profiles.json").size(), 1u);
}

// The text breaks off in the middle of an object. With no read before it, the save itself has to
// find out that the old contents cannot be read.
TEST(SettingsFile, ASaveByAnotherObjectStillKeepsAFileThatCannotBeRead) {
    // The free helpers make a fresh object for each save; nothing may depend on having read first.
    TempDir dir;
    const auto path = dir.write("vips_config.json", "{\"files\": {\"/a\": ");
    const auto saved = SettingsFile(u8(path)).save(Json::object(), 1);
    ASSERT_TRUE(saved.kept_aside);
    EXPECT_EQ(read_file(*saved.kept_aside), "{\"files\": {\"/a\": ");
}

// The captured output is never emptied, so the counts add up: 1 after seven reads of the same
// damage, 2 after the damage changes, 3 after a good read in between. The last text equals the
// first one, so the good read must clear what was remembered.
TEST(SettingsFile, AReadingErrorIsReportedOncePerChangeOfTheFile) {
    TempDir dir;
    const auto path = dir.write("automation_config.json", "[1,");
    common::ConsoleCapture console;
    for (int pass = 0; pass < 5; ++pass)
        SettingsFile(u8(path)).read(); // a manager and its workers, pass after pass
    {
        // A page that names the file relative to the working folder reads the same file.
        test::ScopedCwd cwd(dir.path());
        SettingsFile("automation_config.json").read();
        SettingsFile("./automation_config.json").read();
    }
    EXPECT_EQ(count_of(console.out(), "Cannot read "), 1u);
    dir.write("automation_config.json", "[1, 2,");
    SettingsFile(u8(path)).read();
    SettingsFile(u8(path)).read();
    EXPECT_EQ(count_of(console.out(), "Cannot read "), 2u);
    dir.write("automation_config.json", "[1]");
    SettingsFile(u8(path)).read();
    dir.write("automation_config.json", "[1,");
    SettingsFile(u8(path)).read(); // damaged again after a good spell: said again
    EXPECT_EQ(count_of(console.out(), "Cannot read "), 3u);
}

// The fallback also states the expected type: the same [1] is damage when an object is asked for
// and a normal value when an array is.
TEST(SettingsFile, ReadOrTakesAValueOfAnotherTypeAsDamage) {
    TempDir dir;
    const auto path = dir.write("a.json", "[1]");
    common::ConsoleCapture console;
    SettingsFile file(u8(path));
    EXPECT_EQ(file.read_or(Json::object()), Json::object());
    EXPECT_TRUE(file.damaged());
    EXPECT_TRUE(file.wrong_shape());
    EXPECT_EQ(file.error(), u8(path) + ": expected an object, found an array");
    EXPECT_EQ(SettingsFile(u8(path)).read_or(Json::array()), Json::array({1}));
    // A save by another object, as the pages make one per save, still keeps the file aside.
    EXPECT_EQ(SettingsFile(u8(path)).read_or(Json::object()), Json::object());
    EXPECT_TRUE(SettingsFile(u8(path)).save(Json::object(), 1).kept_aside);
    EXPECT_EQ(kept_files(dir.path(), "a.json").size(), 1u);
}

TEST(SettingsFile, AReaderWithoutAShapeLeavesAnotherReadersVerdictStanding) {
    // The desktop page knows the shape it saves; the supervisor reads the same file every few
    // seconds without one. Its reads must not make the page's next save overwrite the file.
    TempDir dir;
    const auto path = dir.write("desktop_config.json", R"({"desktop_rules": "not a list"})");
    common::ConsoleCapture console;
    // The sample object gives the shape: the empty array stands for "an array under this name",
    // not for a value to compare with.
    SettingsFile page(u8(path), {}, SettingsFile::object_with({{"desktop_rules", Json::array()}}));
    const auto value = page.read();
    ASSERT_TRUE(value); // given for what it holds
    EXPECT_TRUE(page.wrong_shape());
    EXPECT_EQ(console.out(), "Cannot read " + u8(path) +
                                 R"(: expected an array as "desktop_rules", found a string.)"
                                 " It is kept as it is until the next save sets it aside.\n");
    SettingsFile supervisor(u8(path));
    EXPECT_TRUE(supervisor.read());
    EXPECT_FALSE(supervisor.damaged());
    // This object was given no shape and the text is valid JSON, so it has no reason of its own to
    // keep the file. It must take over the verdict of the page object, which the supervisor's good
    // read did not clear.
    EXPECT_TRUE(SettingsFile(u8(path)).save(Json::object(), 1).kept_aside);
}

} // namespace
} // namespace tessaly::config
