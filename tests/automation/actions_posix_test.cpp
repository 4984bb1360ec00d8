// A Move action onto another volume (/dev/shm, told apart by st_dev: POSIX's).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/log.hpp"
#include "back_function/common/console.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using test::Json;

// Success lines are let through during the test, and TearDown sets Warning again for the tests
// that follow.
class ActionsAcrossVolumes : public ::testing::Test {
protected:
    void SetUp() override { set_log_threshold(Level::Info); }
    void TearDown() override { set_log_threshold(Level::Warning); }
    test::TempDir dir;
    common::ConsoleCapture console;
};

// A plain rename cannot cross volumes, so the content and the time have to be carried over before
// the source goes.
TEST_F(ActionsAcrossVolumes, MoveCopiesKeepsTheTimeAndRemovesTheSource) {
    struct stat a {
    }, b{};
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another volume than the temporary folder";
    // The process ID keeps parallel runs apart. This folder lies outside dir, so the test removes
    // it itself.
    const fs::path dest = fs::path("/dev/shm") / ("tessaly-move-" + std::to_string(::getpid()));
    const auto src = dir.write("in/big.bin", std::string(300000, 'z'));
    // Two days back, so that a copy stamped with the present time would fail the comparison below.
    const auto old_time = fs::last_write_time(src) - std::chrono::hours(48);
    fs::last_write_time(src, old_time);
    EXPECT_TRUE(move_file_action(src.string(), Json(dest.string())));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(test::read_file(dest / "big.bin"), std::string(300000, 'z'));
    EXPECT_EQ(fs::last_write_time(dest / "big.bin"), old_time);
    fs::remove_all(dest);
}

} // namespace
} // namespace tessaly::automation
