// tessaly-cli run through the shell (popen) finding the installed program's settings as the
// launcher places them (HOME, XDG_DATA_HOME), and a FIFO where a settings file should be.
#include "back_function/config/settings_lookup.hpp"

#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "back_function/config/profiles.hpp"
#include "tests/support/shell_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;

using CliRun = test::ShellRun;

// tessaly-cli with `arguments` (already quoted for the shell) in the working folder.
CliRun cli(const std::string& arguments) {
    // The error text goes to a folder of its own, so it stays apart from the output and adds no
    // file to the working folder that the command handles.
    test::TempDir logs;
    return test::run_shell(test::shell_quote(TESSALY_CLI) + " " + arguments, logs / "err");
}

struct FolderCase {
    const char* name;
    const char* xdg_data_home; // nullptr: unset
    // A value that starts with a slash is taken as the whole path instead.
    const char* expected;      // below the test's home
};

class InstalledFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(InstalledFolder, IsWhereTheLauncherStartsTheProgram) {
    test::TempDir home;
    test::ScopedEnv home_env("HOME", home.path().string());
    // The nullptr case first sets the variable empty and then removes it, which keeps "unset" a
    // different case from "set to nothing".
    test::ScopedEnv data("XDG_DATA_HOME", GetParam().xdg_data_home ? GetParam().xdg_data_home : "");
    if (!GetParam().xdg_data_home) unsetenv("XDG_DATA_HOME");
    const std::string expected = GetParam().expected;
    // This calls the lookup inside the test process, so it is this process's environment that
    // counts. A relative XDG_DATA_HOME such as "data" is ignored in favour of .local/share under
    // the home, while "/srv/data" gives "/srv/data/tessaly".
    EXPECT_EQ(config::installed_settings_folder(),
              expected.starts_with("/") ? fs::path(expected) : home.path() / expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, InstalledFolder,
                         ::testing::Values(FolderCase{"Default", nullptr, ".local/share/tessaly"},
                                           FolderCase{"Empty", "", ".local/share/tessaly"},
                                           FolderCase{"Relative", "data", ".local/share/tessaly"},
                                           FolderCase{"Set", "/srv/data", "/srv/data/tessaly"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A home with the installed program's settings folder, and an empty working folder elsewhere.
class CliSettings : public ::testing::Test {
protected:
    CliSettings() : home_env_("HOME", home_.path().string()), data_("XDG_DATA_HOME", ""), cwd_(work_.path()) {
        // With the variable gone, the lookup falls back to .local/share under HOME, the folder
        // that installed() names.
        unsetenv("XDG_DATA_HOME");
        work_.write("in/a.txt", "a");
    }
    fs::path installed() const { return home_ / ".local" / "share" / "tessaly"; }

    // Members are built in this order and destroyed in reverse: the folders must stay ahead of the
    // guards that take their paths, and so outlive them.
    test::TempDir home_, work_;
    test::ScopedEnv home_env_, data_;
    test::ScopedCwd cwd_;
};

TEST_F(CliSettings, SortFindsTheInstalledProgramsProfilesWhenTheWorkingFolderHasNone) {
    const Json profiles = Json::parse(R"({"p": {"folder_tree": {"Texts": {}}, "groups": [
        {"name": "t", "destination": ")" +
                                      (work_ / "in" / "Texts").string() + R"(",
         "criteria": [{"field": "Extension", "operator": "equals", "value": ".txt"}]}]}})");
    // The profiles go only into the installed folder. The working folder has none, so a successful
    // sort shows that the second place was searched.
    fs::create_directories(installed());
    ASSERT_TRUE(config::writing_profs((installed() / "sorting_profiles.json").string(), profiles));
    const CliRun run = cli("sort in --profile p");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(work_ / "in" / "Texts" / "a.txt"));
}

TEST_F(CliSettings, SortWithoutProfilesSaysWhereItLooked) {
    const CliRun run = cli("sort in --profile p");
    EXPECT_EQ(run.code, 2);
    // The message gives the places in search order, the working folder before the installed one.
    EXPECT_EQ(run.err, "tessaly-cli: no sorting profiles found (looked in " +
                           (work_ / "sorting_profiles.json").string() + " and " +
                           (installed() / "sorting_profiles.json").string() + ")\n");
    // A file named with --profiles is the only one mentioned when it is missing; the usual places
    // do not appear.
    const CliRun named = cli("sort in --profile p --profiles nowhere.json");
    EXPECT_EQ(named.code, 2);
    EXPECT_EQ(named.err, "tessaly-cli: the profile file 'nowhere.json' was not found\n");
    // Opening a FIFO for reading waits until something writes to it, and nothing does here. The
    // program has to look at the kind of file first, or this run would hang instead of exiting
    // with 2.
    ASSERT_EQ(::mkfifo((work_ / "fifo.json").c_str(), 0600), 0);
    const CliRun fifo = cli("sort in --profile p --profiles fifo.json");
    EXPECT_EQ(fifo.code, 2);
    EXPECT_EQ(fifo.err, "tessaly-cli: the profile file 'fifo.json' is a FIFO, not a regular file\n");
}

TEST_F(CliSettings, RenameFindsTheInstalledProgramsProfilesAndSaysWhereItLooked) {
    // A missing configuration exits with 1 here, where sort exits with 2 for missing profiles.
    const CliRun missing = cli("rename in --profile Dated --dry-run");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("Error: Configuration file 'renaming_config.json' not found (looked in "),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find((installed() / "renaming_config.json").string() + ")."), std::string::npos)
        << missing.err;

    fs::create_directories(installed());
    // The first field gives the stem and its separator, "a_", and the second gives the stem again,
    // so a.txt becomes a_a.txt with its extension kept.
    std::FILE* f = std::fopen((installed() / "renaming_config.json").c_str(), "w");
    std::fputs(R"({"Dated": {"field_config": [{"data_type": "Original Name", "separator": "_"},
                                               {"data_type": "Original Name"}]}})",
               f);
    std::fclose(f);
    const CliRun run = cli("rename in --profile Dated --dry-run");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Would rename: a.txt -> a_a.txt"), std::string::npos) << run.out;

    // The file was found but lacks this profile, so the error names the full path of the file that
    // was read.
    const CliRun other = cli("rename in --profile Other --dry-run");
    EXPECT_EQ(other.err, "Error: Profile 'Other' not found in config '" +
                             (installed() / "renaming_config.json").string() + "'.\n");
}

TEST(Cli, VersionAndHelp) {
    const CliRun version = cli("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "tessaly-cli " TESSALY_VERSION "\n");
    const CliRun help = cli("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("tessaly-cli --version"), std::string::npos);
}

} // namespace
} // namespace tessaly
