/*
 * Drives the object from system_autostart against a config folder inside a temporary directory and
 * checks the desktop entry file it leaves there. The fixture points XDG_CONFIG_HOME at that
 * directory before a test body runs, so the test can read, write or block the same file. Two
 * parameterised suites share the fixture: one goes from arguments to file text, the other from
 * file text to the answer of enabled. The remaining tests cover refusals, the fallback to the home
 * folder and a check by desktop-file-validate where it is installed.
 */
#include "platform/autostart.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {
namespace fs = std::filesystem;

class Autostart : public ::testing::Test {
protected:
    // dir_ is declared before config_, so the temporary folder exists by the time its path goes
    // into the variable. The config folder itself is not made here; enable has to create it.
    Autostart() : config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {}
    fs::path entry() const { return dir_ / "config" / "autostart" / "com.corvendi.Tessaly.desktop"; }
    // Gives the value of the first line that starts with the key and an equals sign. The newline
    // in front is part of the search, so a key is not found in the middle of a line, nor on the
    // very first line, which is the group header.
    std::string line(const std::string& key) const {
        const std::string text = test::read_file(entry());
        const auto at = text.find("\n" + key + "=");
        if (at == std::string::npos) return "(none)";
        // Skips the newline, the key and the equals sign: for Exec that is at + 6.
        const auto start = at + key.size() + 2;
        // Without a closing newline find gives npos, and substr then clips the oversized length to
        // the end of the text.
        return text.substr(start, text.find('\n', start) - start);
    }

    test::TempDir dir_;
    test::ScopedEnv config_;
    platform::Autostart& autostart_ = system_autostart();
    std::string error_;
};

TEST_F(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    EXPECT_FALSE(autostart_.enabled());
    ASSERT_TRUE(autostart_.enable({"tessaly", {"--hidden", "--quiet"}}, error_)) << error_;
    EXPECT_TRUE(autostart_.enabled());
    EXPECT_EQ(autostart_.location(), entry().string());
    // The whole file is compared, so an extra key or another order fails here. No folder was
    // given, hence no Path line.
    EXPECT_EQ(test::read_file(entry()), "[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tessaly\n"
                                        "Comment=Keeps your files in order in the background\n"
                                        "Exec=tessaly --hidden --quiet\n"
                                        "Icon=com.corvendi.Tessaly\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    ASSERT_TRUE(autostart_.disable(error_)) << error_;
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(autostart_.enabled());
    EXPECT_TRUE(autostart_.disable(error_)) << "having no entry is no failure";
}

// program and folder are raw input, exec and path the text expected in the file. An empty folder
// must give no Path line, which line() reports as (none).
struct ExecCase {
    const char* name;
    const char* program;
    const char* folder;
    const char* exec; // as written in the file
    const char* path;
};

class AutostartExec : public Autostart, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(AutostartExec, QuotesAndEscapesAsTheDesktopEntryRulesSay) {
    const auto& c = GetParam();
    ASSERT_TRUE(autostart_.enable({c.program, {"--hidden"}, c.folder}, error_)) << error_;
    EXPECT_EQ(line("Exec"), c.exec);
    EXPECT_EQ(line("Path"), c.path);
}

// Exec is escaped twice. Inside quotes a dollar sign, backtick, double quote or backslash gets a
// backslash, and the string rule of the format then doubles every backslash, so one backslash in
// the program ends up as four. Path goes through the string rule alone, where one becomes two. A
// percent sign is doubled because a single one starts a field code.
INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartExec,
    ::testing::Values(ExecCase{"Plain", "/opt/tessaly/tessaly", "/home/alex/.local/share/tessaly",
                               "/opt/tessaly/tessaly --hidden", "/home/alex/.local/share/tessaly"},
                      ExecCase{"Blank", "/home/alex/my builds/tessaly", "/home/alex/my builds",
                               "\"/home/alex/my builds/tessaly\" --hidden", "/home/alex/my builds"},
                      ExecCase{"ShellCharacters", "/x/$HOME;`id`/tessaly", "",
                               "\"/x/\\\\$HOME;\\\\`id\\\\`/tessaly\" --hidden", "(none)"},
                      ExecCase{"QuoteAndBackslash", "/x/a\"b\\c/tessaly", "/x/a\\c",
                               "\"/x/a\\\\\"b\\\\\\\\c/tessaly\" --hidden", "/x/a\\\\c"},
                      ExecCase{"FieldCode", "/x/100%f/tessaly", "", "/x/100%%f/tessaly --hidden", "(none)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A raw newline would end the Exec line early and turn the rest of the path into a line of its
// own.
TEST_F(Autostart, AControlCharacterInThePathIsRefusedAndNothingIsWritten) {
    EXPECT_FALSE(autostart_.enable({"/x/a\nb/tessaly", {"--hidden"}}, error_));
    EXPECT_NE(error_.find("control character"), std::string::npos) << error_;
    EXPECT_FALSE(fs::exists(entry()));
}

struct EnabledCase {
    const char* name;
    const char* extra;
    bool enabled;
};

class AutostartEnabled : public Autostart, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(AutostartEnabled, FollowsWhatTheSessionWouldDo) {
    // The entry is written by hand, so enabled has to read the keys: in the two cases that expect
    // false the file is there all the same.
    dir_.write("config/autostart/com.corvendi.Tessaly.desktop",
               std::string("[Desktop Entry]\nType=Application\nExec=tessaly\n") + GetParam().extra);
    EXPECT_EQ(autostart_.enabled(), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AutostartEnabled,
    ::testing::Values(EnabledCase{"Plain", "", true}, EnabledCase{"Hidden", "Hidden=true\n", false},
                      EnabledCase{"SwitchedOff", "X-GNOME-Autostart-enabled=false\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Autostart, ARelativeConfigFolderIsIgnoredForTheHomeOne) {
    // Both variables change after the fixture obtained autostart_, so the folder has to be worked
    // out during the call. The XDG rules say that a relative path is ignored.
    test::ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    test::ScopedEnv home("HOME", dir_.path().string());
    ASSERT_TRUE(autostart_.enable({"tessaly", {}}, error_)) << error_;
    EXPECT_TRUE(fs::exists(dir_ / ".config" / "autostart" / "com.corvendi.Tessaly.desktop"));
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsReported) {
    // A plain file of that name stops even root from making the folder, which permissions would
    // not.
    dir_.write("config", "a file where the folder should be");
    EXPECT_FALSE(autostart_.enable({"tessaly", {}}, error_));
    EXPECT_NE(error_.find("cannot write " + entry().string()), std::string::npos) << error_;
}

TEST_F(Autostart, TheEntryPassesDesktopFileValidate) {
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    ASSERT_TRUE(autostart_.enable(
        {"/home/alex/my builds/tessaly", {"--hidden", "--quiet"}, "/home/alex/my builds"}, error_));
    // The single quotes keep the path, which may hold blanks, one shell word; 2>&1 brings the
    // tool's complaints into the pipe.
    const std::string command = "desktop-file-validate '" + entry().string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        EXPECT_EQ(pclose(pipe), 0) << output;
    }
    // Remarks that the tool prints while still returning 0 fail the test too.
    EXPECT_EQ(output, "");
}

} // namespace
} // namespace tessaly::platform
