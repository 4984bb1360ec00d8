// The "tessaly" launcher that the package puts on PATH: it starts the program in the user's data
// folder, quiet away from a terminal, and says --quiet once whoever else asks for it.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The launcher as the package installs it, with a stand-in program that notes its folder and
// its arguments, one per line.
struct Installed {
    test::TempDir dir;
    fs::path launcher = dir / "usr/bin/tessaly";
    Installed() {
        std::string text = test::read_file(fs::path(test::source_dir()) / "share/tessaly.in");
        const std::string slot = "@TESSALY_PRIVATE_DIR@";
        for (std::size_t at; (at = text.find(slot)) != std::string::npos;)
            text.replace(at, slot.size(), "lib/tessaly");
        dir.write("usr/bin/tessaly", text);
        const auto program = dir.write("usr/lib/tessaly/tessaly",
                                       "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"$HOME/started\"\n");
        ::chmod(launcher.c_str(), 0755);
        ::chmod(program.c_str(), 0755);
        fs::create_directories(dir / "home");
    }
    // Started as a desktop entry or an autostart entry starts it: no terminal on its output.
    std::vector<std::string> start(const std::vector<std::string>& args) const {
        std::string command =
            "HOME=" + quote((dir / "home").string()) + " XDG_DATA_HOME= " + quote(launcher.string());
        for (const auto& a : args)
            command += " " + quote(a);
        command += " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> lines;
        const std::string noted = test::read_file(dir / "home/started");
        for (std::size_t start = 0, end; (end = noted.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(noted.substr(start, end - start));
        return lines;
    }
};

TEST(Launcher, AwayFromATerminalStartsTheProgramQuietOnceInTheDataFolder) {
    const Installed installed;
    struct Case {
        std::vector<std::string> given;
        std::vector<std::string> passed;
    };
    const Case cases[] = {
        {{}, {"--quiet"}},
        {{"--quiet"}, {"--quiet"}},                         // the desktop entry's Exec
        {{"--hidden", "--quiet"}, {"--hidden", "--quiet"}}, // the autostart entry's
        {{"--hidden"}, {"--quiet", "--hidden"}},
        {{"a file with --quiet in it"}, {"--quiet", "a file with --quiet in it"}},
    };
    for (const auto& c : cases) {
        const auto lines = installed.start(c.given);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), (installed.dir / "home/.local/share/tessaly").string());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.passed)
            << testing::PrintToString(c.given);
    }
}

} // namespace
} // namespace tessaly
