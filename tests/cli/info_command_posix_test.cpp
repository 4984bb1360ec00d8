// tessaly-cli info on paths that give no record: each is named, in a form that cannot disturb
// the terminal, with the system's reason, and the exit code says so.

#include <string>

#include <gtest/gtest.h>

#include "tests/support/shell_run.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {

test::ShellRun run_info_on(const std::string& path) {
    test::TempDir logs;
    test::ScopedCwd cwd(logs.path()); // a folder of root's own, where the program takes its settings
    test::ScopedEnv given("TESSALY_TEST_PATH", path);
    return test::run_shell(test::shell_quote(TESSALY_CLI) + " info \"$TESSALY_TEST_PATH\"", logs / "err");
}

struct FailureCase {
    const char* name;
    std::string path;   // below the test's folder
    std::string shown;  // the path as the line shows it, below the test's folder
    std::string reason; // {length}: the whole path's length in bytes
};

class InfoWithoutARecord : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InfoWithoutARecord, NamesThePathAndTheReason) {
    test::TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.path().string() + "/" + c.path;
    std::string reason = c.reason;
    if (const auto at = reason.find("{length}"); at != std::string::npos)
        reason.replace(at, 8, std::to_string(path.size()));
    const test::ShellRun run = run_info_on(path);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tessaly-cli: cannot read the status of '" + dir.path().string() + "/" + c.shown +
                           "': " + reason + "\n");
}

std::string deep_path(std::size_t levels) {
    std::string path;
    for (std::size_t i = 0; i < levels; ++i)
        path += std::string(200, 'd') + "/";
    return path + "f.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfoWithoutARecord,
    ::testing::Values(
        FailureCase{"Missing", "missing.jpg", "missing.jpg", "No such file or directory"},
        FailureCase{"NameTooLong", std::string(300, 'n') + ".jpg", std::string(300, 'n') + ".jpg",
                    "File name too long (a name in it is 304 bytes long; the system takes at most 255)"},
        FailureCase{"PathTooLong", deep_path(21), deep_path(21),
                    "File name too long (the path is {length} bytes long; the system takes at most 4,095)"},
        FailureCase{"ControlCharacters", "a\x1b[31m\nb.jpg", "a\\x1b[31m\\nb.jpg",
                    "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessaly
