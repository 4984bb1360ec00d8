// Tessaly run as root restores a VIP version: a tracked file that another user swapped for a
// link is refused, and nothing of root's is moved into the backups or replaced.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/vips/restore.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "tests/support/as_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::OTHER_USER;
using test::u8;

TEST(RootRestoringAVersion, RefusesATrackedFileSwappedForALink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, and another user to plant the link";
    test::TempDir dir;
    common::ConsoleCapture console;
    // OTHER_USER has to pass through this folder to reach the shared one, so group and others get
    // read and execute. With access for the owner alone, planting the link would fail before the
    // restore is tried.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const fs::path root_only = dir / "root-only", secret = root_only / "secret.txt", shared = dir / "shared";
    fs::create_directories(root_only);
    // Closed to OTHER_USER, who can name the secret in a link but not open it; only root following
    // that link would get at it.
    fs::permissions(root_only, fs::perms::owner_all);
    std::ofstream(secret) << "root's secret";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path backups = dir / "bak";
    fs::create_directory(backups);
    // The stamp in this name is the one asked for below, so the version exists and the refusal has
    // to come from the link.
    std::ofstream(backups / "vip_20250101_000000.txt") << "an old version";
    // The link is made under the other user's id, so it belongs to that user and not to root. The
    // lambda's 0 means that symlink succeeded.
    ASSERT_EQ(
        test::run_as(OTHER_USER,
                     [&] { return ::symlink(secret.c_str(), (shared / "vip.txt").c_str()) == 0 ? 0 : 1; }),
        0);

    platform::fake::FakeRecycleBin bin{dir / "trash"};
    const Json record{{"destination", u8(backups)}};
    const auto result = vips::restore_version(u8(shared / "vip.txt"), record, "20250101_000000",
                                              vips::RestoreOptions{.hash_store = u8(dir / "vips_hashes.json"),
                                                                   .runs = nullptr,
                                                                   .dry_run = false,
                                                                   .local_now = {},
                                                                   .recycle_bin = &bin});
    EXPECT_FALSE(result.ok);
    // A false result alone could come from some other failure, so the reason is checked too.
    EXPECT_NE(result.message.find("is a link in a folder that another user can write"), std::string::npos)
        << result.message;
    EXPECT_TRUE(fs::is_symlink(shared / "vip.txt"));
    EXPECT_EQ(test::read_file(secret), "root's secret");
    // The single entry is the old version written above. A second would mean that the current
    // vip.txt, or what it points to, had been put into the backups.
    std::size_t in_backups = 0;
    for (const auto& entry : fs::directory_iterator(backups)) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        ++in_backups;
    }
    EXPECT_EQ(in_backups, 1u);
    EXPECT_TRUE(bin.requests.empty());
}

} // namespace
} // namespace tessaly
