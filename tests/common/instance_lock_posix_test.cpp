// The single-instance lock held by another process, which is then killed (fork, SIGKILL): the
// system lets go of the lock with the process.
#include "platform/instance_lock.hpp"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {

TEST(InstanceLockAcrossProcesses, AKilledHolderLetsGoAndANewStartTakesIt) {
    test::TempDir dir;
    const auto file = dir / ".tessaly.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = InstanceLock::take(file);
        const char said = held.lock ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1) ::_exit(2);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(said, 'y');
    EXPECT_TRUE(InstanceLock::take(file).held_by_another);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(std::filesystem::exists(file)); // a kill leaves the file
    const auto next = InstanceLock::take(file);
    EXPECT_TRUE(next.lock) << next.error.message();
}

} // namespace
} // namespace tessaly::platform
