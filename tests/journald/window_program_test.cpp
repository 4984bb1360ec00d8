// The window program as root: it refuses, unless told --allow-root, and then keeps the journal's
// readers in process as before.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/journald/service_rig.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

// No session bus: the program would otherwise start one that outlives the test.
std::vector<std::string> program_environment(const TempDir& dir) {
    return {"QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string()};
}

TEST(WindowProgramAsRoot, RefusesWithItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the program as root";
    TempDir dir;
    Child tessaly({TESSALY_WINDOW}, std::nullopt, program_environment(dir), dir.path());
    EXPECT_EQ(tessaly.wait_exit(30s), 1);
    EXPECT_EQ(tessaly.text(),
              "Tessaly is not meant to run as root: the journal service watches the volumes. Start it "
              "as your own user, or pass --allow-root.\n");
}

TEST(WindowProgramAsRoot, RefusesASettingsFolderThatOthersCanWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the program as root";
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    Child tessaly({TESSALY_WINDOW, "--allow-root"}, std::nullopt, program_environment(dir), dir.path());
    EXPECT_EQ(tessaly.wait_exit(30s), 1);
    EXPECT_NE(tessaly.text().find(
                  "Tessaly running as root reads its settings only from a folder that no other user "
                  "can change, and " +
                  dir.path().string() + " is not one"),
              std::string::npos)
        << tessaly.text();
}

TEST(WindowProgramAsRoot, StartsWithAllowRootAndReadsTheVolumesItself) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the program as root";
    TempDir dir;
    Child tessaly({TESSALY_WINDOW, "--allow-root"}, std::nullopt, program_environment(dir), dir.path());
    // The discovery of the in-process journal, not the service's client.
    EXPECT_TRUE(tessaly.wait_for_text("USN Journal", 1, 30s)) << tessaly.text();
    EXPECT_FALSE(tessaly.wait_exit(500ms).has_value()) << tessaly.text();
    EXPECT_EQ(tessaly.text().find("Journal: "), std::string::npos) << tessaly.text();
    EXPECT_EQ(tessaly.text().find("not meant to run as root"), std::string::npos);
    tessaly.stop();
}

} // namespace
} // namespace tessaly::test
