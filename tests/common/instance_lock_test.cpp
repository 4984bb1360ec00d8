// The single-instance lock: the system's own lock on a file, never a process number in it.
#include "platform/instance_lock.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {
namespace fs = std::filesystem;

TEST(InstanceLock, OneHolderAtATimeAndTheFileGoesWithTheHolder) {
    test::TempDir dir;
    const fs::path file = dir / ".tessaly.lock";
    auto first = InstanceLock::take(file);
    ASSERT_TRUE(first.lock) << first.error.message();
    EXPECT_TRUE(fs::exists(file));
    // A second start, here through a handle of its own, finds it held.
    const auto second = InstanceLock::take(file);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.held_by_another);
    EXPECT_FALSE(second.error);

    first.lock.reset();
    EXPECT_FALSE(fs::exists(file)) << "the lock file outlived its holder";
    const auto third = InstanceLock::take(file);
    EXPECT_TRUE(third.lock) << third.error.message();
}

// What a killed program leaves: the file, naming a process that runs (as a reused number does
// under Wine), with no one holding the lock. The next start takes it.
TEST(InstanceLock, AFileLeftBehindNamingALiveProcessIsTakenOver) {
    test::TempDir dir;
    const fs::path file = dir / ".tessaly.lock";
    for (const std::string& left :
         {std::string(), std::string("1\ntessaly\nhost\n"), std::string(4096, 'x')}) {
        std::ofstream(file, std::ios::binary) << left;
        const auto next = InstanceLock::take(file);
        ASSERT_TRUE(next.lock) << next.error.message();
        EXPECT_FALSE(next.held_by_another);
    }
}

TEST(InstanceLock, AFolderThatCannotHoldTheFileIsAnErrorNotAHolder) {
    test::TempDir dir;
    const auto attempt = InstanceLock::take(dir / "missing" / ".tessaly.lock");
    EXPECT_FALSE(attempt.lock);
    EXPECT_FALSE(attempt.held_by_another);
    EXPECT_TRUE(attempt.error);
}

} // namespace
} // namespace tessaly::platform
