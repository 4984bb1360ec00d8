// The single-instance lock's Windows form: a lock file that something holds without sharing (an
// earlier Tessaly's own lock file shared reading only) counts as held, not as an error, so the
// start does not run beside it.
#include "platform/instance_lock.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {

TEST(WindowsInstanceLock, AFileHeldWithoutSharingCountsAsHeldUntilItIsLetGo) {
    test::TempDir dir;
    const auto file = dir / ".tessaly.lock";
    HANDLE other = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const auto held = InstanceLock::take(file);
    EXPECT_FALSE(held.lock);
    EXPECT_TRUE(held.held_by_another) << held.error.message();
    CloseHandle(other);
    const auto taken = InstanceLock::take(file);
    EXPECT_TRUE(taken.lock) << taken.error.message();
}

} // namespace
} // namespace tessaly::platform
