#include "back_function/config/settings_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::config {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::u8;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::vector<fs::path> kept_files(const fs::path& dir, const std::string& name) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(name + ".damaged-")) kept.push_back(entry.path());
    return kept;
}

// A file as hostile users and accidents make them. `make` puts it at the path; `expected_error`
// is a part of the one reported line (empty: the file reads and nothing is reported).
struct HostileCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* expected_error;
    bool kept_on_save;
};

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, IsReportedWithItsNameKeptUntilASaveAndThenSetAside) {
    const auto& c = GetParam();
    TempDir dir;
    const fs::path path = dir / "settings.json";
    c.make(path);
    const auto before = fs::symlink_status(path).type();

    common::ConsoleCapture console;
    SettingsFile file(u8(path));
    const auto value = file.read(); // a FIFO or /dev/zero would hang or eat memory here
    if (!*c.expected_error) {
        EXPECT_FALSE(file.damaged());
        EXPECT_EQ(console.out(), "");
    } else {
        EXPECT_FALSE(value.has_value());
        EXPECT_TRUE(file.damaged());
        EXPECT_NE(file.error().find(u8(path)), std::string::npos) << file.error();
        EXPECT_NE(file.error().find(c.expected_error), std::string::npos) << file.error();
        EXPECT_EQ(console.out(), "Cannot read " + file.error() +
                                     ". It is kept as it is until the next save sets it aside.\n");
    }
    EXPECT_EQ(fs::symlink_status(path).type(), before); // reading changes nothing

    const auto saved = file.save(Json{{"new", true}}, 1);
    ASSERT_TRUE(saved) << saved.error.message();
    EXPECT_EQ(saved.kept_aside.has_value(), c.kept_on_save);
    EXPECT_EQ(kept_files(dir.path(), "settings.json").size(), c.kept_on_save ? 1u : 0u);
    EXPECT_EQ(SettingsFile(u8(path)).read(), (Json{{"new", true}}));
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFile,
    ::testing::Values(
        HostileCase{"too_deep", [](const fs::path& p) { write(p, std::string(100000, '[')); },
                    ":1:513: nested deeper than 512 levels", true},
        HostileCase{"deep_objects", [](const fs::path& p) {
                        std::string s;
                        for (int i = 0; i < 100000; ++i) s += "{\"a\":";
                        write(p, s);
                    }, "nested deeper than 512 levels", true},
        HostileCase{"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                    "is a FIFO, not a regular file", true},
        HostileCase{"dev_zero_link", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                    "is a character device, not a regular file", true},
        HostileCase{"oversized", [](const fs::path& p) {
                        write(p, "{}");
                        fs::resize_file(p, (std::uintmax_t{64} << 20) + 1); // sparse: costs no disk
                    }, "is larger than 64 MiB", true},
        HostileCase{"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder", true},
        HostileCase{"trailing_comma", [](const fs::path& p) { write(p, "{\n \"a\": 1,\n}"); },
                    ":3:1: expected a name in double quotes", true},
        HostileCase{"not_utf8", [](const fs::path& p) { write(p, "{\"a\": \"\xC3\x28\"}"); }, ":1:8: a byte that is not UTF-8", true},
        HostileCase{"nul_then_text", [](const fs::path& p) { write(p, std::string("{\"P\": {}}\0garbage {{{", 20)); },
                    ":1:10: text after the value (a NUL byte)", true},
        HostileCase{"text_after_value", [](const fs::path& p) { write(p, "{}\n}"); },
                    ":2:1: text after the value ('}')", true},
        HostileCase{"number_too_large", [](const fs::path& p) { write(p, "{\n\n\n\n\n\n\n\n\n \"a\": 1e999}"); },
                    ":10:7: the number 1e999 is too large", true},
        HostileCase{"byte_order_mark", [](const fs::path& p) { write(p, "\xEF\xBB\xBF{\"a\": 1}"); }, "", false},
        HostileCase{"only_blanks", [](const fs::path& p) { write(p, " \n"); }, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, AByteOrderMarkIsAccepted) {
    TempDir dir;
    const auto path = dir.write("a.json", "\xEF\xBB\xBF{\"a\": 1}");
    EXPECT_EQ(SettingsFile(u8(path)).read(), (Json{{"a", 1}}));
}

TEST(SettingsFile, AKeptFileHoldsTheOldBytesAndOnlyTheFirstSaveKeepsOne) {
    TempDir dir;
    const auto path = dir.write("profiles.json", "{\"One\": {}, \"Two\": {},}");
    SettingsFile file(u8(path));
    EXPECT_FALSE(file.read());
    EXPECT_EQ(read_file(path), "{\"One\": {}, \"Two\": {},}"); // untouched until a save
    const auto first = file.save(Json{{"New one", Json::object()}}, 1);
    ASSERT_TRUE(first.kept_aside);
    EXPECT_EQ(read_file(*first.kept_aside), "{\"One\": {}, \"Two\": {},}");
    EXPECT_TRUE(fs::path(*first.kept_aside).filename().string().starts_with("profiles.json.damaged-2"));
    EXPECT_EQ(fs::path(*first.kept_aside).filename().string().size(),
              std::string("profiles.json.damaged-YYYYmmdd-HHMMSS").size());
    EXPECT_FALSE(file.save(Json::object(), 1).kept_aside);
    EXPECT_EQ(kept_files(dir.path(), "profiles.json").size(), 1u);
}

TEST(SettingsFile, ASaveByAnotherObjectStillKeepsAFileThatCannotBeRead) {
    // The free helpers make a fresh object for each save; nothing may depend on having read first.
    TempDir dir;
    const auto path = dir.write("vips_config.json", "{\"files\": {\"/a\": ");
    const auto saved = SettingsFile(u8(path)).save(Json::object(), 1);
    ASSERT_TRUE(saved.kept_aside);
    EXPECT_EQ(read_file(*saved.kept_aside), "{\"files\": {\"/a\": ");
}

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

TEST(SettingsFile, ASaveKeepsASymlinkALinkAndKeepsModeAndOwner) {
    TempDir dir;
    const auto real = dir.write("real/settings.json", "{}");
    ::chmod(real.c_str(), 0600);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    const fs::path link = dir / "settings.json";
    fs::create_symlink("real/settings.json", link);

    ASSERT_TRUE(SettingsFile(u8(link)).save(Json{{"a", 1}}, 1));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "{\n \"a\": 1\n}");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator{}), 1);
}

TEST(SettingsFile, AFileTheUserMayNotReadIsRenamedAsideBeforeTheSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const auto path = dir.write("sorting_profiles.json", "{\"Kept\": {}}");
    ::chmod(path.c_str(), 0600); // root's, so the user below cannot read it
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
        common::ConsoleCapture console;
        SettingsFile file(u8(path));
        if (file.read() || file.error().find("Permission denied") == std::string::npos) ::_exit(11);
        if (console.out().find("Cannot read '" + u8(path) + "': Permission denied") == std::string::npos) ::_exit(13);
        const auto saved = file.save(Json{{"New", Json::object()}}, 1);
        ::_exit(saved && saved.kept_aside ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "11: read as fine, 12: not kept aside, 13: the line does not name the file";
    const auto kept = kept_files(dir.path(), "sorting_profiles.json");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), "{\"Kept\": {}}");
    EXPECT_EQ(read_file(path), "{\n \"New\": {}\n}");
}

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
    SettingsFile page(u8(path), {}, SettingsFile::object_with({{"desktop_rules", Json::array()}}));
    const auto value = page.read();
    ASSERT_TRUE(value); // given for what it holds
    EXPECT_TRUE(page.wrong_shape());
    EXPECT_EQ(console.out(), "Cannot read " + u8(path) + R"(: expected an array as "desktop_rules", found a string.)"
                                 " It is kept as it is until the next save sets it aside.\n");
    SettingsFile supervisor(u8(path));
    EXPECT_TRUE(supervisor.read());
    EXPECT_FALSE(supervisor.damaged());
    EXPECT_TRUE(SettingsFile(u8(path)).save(Json::object(), 1).kept_aside);
}

} // namespace
} // namespace tessaly::config
