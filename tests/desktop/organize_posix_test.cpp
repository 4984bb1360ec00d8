// A desktop move run as another user (fork, setresuid): what the user may not change is refused
// and leaves nothing behind.
#include "back_function/desktop/organize.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::desktop {
namespace {
namespace fs = std::filesystem;

class MoveFilesToFolderAsAnotherUser : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(MoveFilesToFolderAsAnotherUser, AMoveThatFailsLeavesNoFolderItMadeBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the move as another user";
    // A desktop the user may not change: the file cannot leave it.
    const auto a = dir.write("Desktop/a.txt", "A");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(dir / "Desktop", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    const fs::path target = dir / "Archive" / "2024";
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const auto outcomes = move_files_to_folder({a}, common::to_utf8(target));
        const bool refused =
            outcomes.size() == 1 && !outcomes[0].success &&
            outcomes[0].error == std::make_error_code(std::errc::permission_denied).message();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the move was not refused as expected";
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(dir / "Archive")) << "the folders made for the move are gone again";
}

} // namespace
} // namespace tessaly::desktop
