// Settings files that only POSIX can make: a named pipe or a link to a device in the file's
// place, a link to the real file, a mode and an owner to keep, another user who may not read it.
#include "back_function/config/settings_file.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "tests/config/hostile_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::config {
namespace {
namespace fs = std::filesystem;
using hostile_test::HostileCase;
using hostile_test::kept_files;
using test::read_file;
using test::TempDir;
using test::u8;

class HostileSpecialFile : public ::testing::TestWithParam<HostileCase> {};

// The steps are in the shared check_hostile_file, so these special files must meet the same
// demands as the damaged ones in the portable suite.
TEST_P(HostileSpecialFile, IsReportedWithItsNameKeptUntilASaveAndThenSetAside) {
    hostile_test::check_hostile_file(GetParam());
}

// Neither file may simply be opened and read to its end: opening a FIFO for reading waits for a
// writer, and /dev/zero never ends. The kind of file has to be found out first, and through the
// link in the second case.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSpecialFile,
    ::testing::Values(HostileCase{"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                                  "is a FIFO, not a regular file", true},
                      HostileCase{"dev_zero_link",
                                  [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                                  "is a character device, not a regular file", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, ASaveKeepsASymlinkALinkAndKeepsModeAndOwner) {
    TempDir dir;
    const auto real = dir.write("real/settings.json", "{}");
    ::chmod(real.c_str(), 0600);
    // Giving a file to another owner needs root, so the owner is only set and checked there; the
    // mode is checked for any user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    const fs::path link = dir / "settings.json";
    // A relative target is resolved from the folder of the link, so it points to the file written
    // above.
    fs::create_symlink("real/settings.json", link);

    ASSERT_TRUE(SettingsFile(u8(link)).save(Json{{"a", 1}}, 1));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real), "{\n \"a\": 1\n}");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions along with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    // One entry means that no temporary file stayed beside the real file and that a readable file
    // was not set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator{}), 1);
}

TEST(SettingsFile, AFileTheUserMayNotReadIsRenamedAsideBeforeTheSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // The other user needs write access to the folder, since renaming and creating files depend on
    // the folder's mode and not on the file's.
    fs::permissions(dir.path(), fs::perms::all);
    const auto path = dir.write("sorting_profiles.json", "{\"Kept\": {}}");
    ::chmod(path.c_str(), 0600); // root's, so the user below cannot read it
    // Changing user cannot be undone here, so it happens in a child process. A failed expectation
    // in the child would not reach the parent, hence the exit codes; _exit also skips the test
    // program's own cleanup.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process no longer has the right to
        // change its group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
        common::ConsoleCapture console;
        SettingsFile file(u8(path));
        if (file.read() || file.error().find("Permission denied") == std::string::npos) ::_exit(11);
        if (console.out().find("Cannot read '" + u8(path) + "': Permission denied") == std::string::npos)
            ::_exit(13);
        const auto saved = file.save(Json{{"New", Json::object()}}, 1);
        ::_exit(saved && saved.kept_aside ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << "11: read as fine, 12: not kept aside, 13: the line does not name the file";
    const auto kept = kept_files(dir.path(), "sorting_profiles.json");
    ASSERT_EQ(kept.size(), 1u);
    // The parent is still root and so can read the kept file, whose mode is 0600.
    EXPECT_EQ(read_file(kept[0]), "{\"Kept\": {}}");
    EXPECT_EQ(read_file(path), "{\n \"New\": {}\n}");
}

} // namespace
} // namespace tessaly::config
