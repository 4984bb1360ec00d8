// A process killed with SIGKILL at any moment of a long copy: two small tmpfs mounts, in a mount
// namespace of the test's own (root only), make every move cross-volume. Whatever the moment,
// the destination holds either nothing or the complete file under its real name, and the hidden
// part a killed copy leaves is removed by the next copy into that folder.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/vips/backup.hpp"
#include "tests/support/private_mounts.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::u8;

class KilledCopy : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount small file systems";
        if (const auto why = test::enter_private_mounts()) GTEST_SKIP() << *why;
        for (const auto& disk : {source_disk, target_disk}) {
            if (const auto why = test::mount_tmpfs(disk, "size=64m")) GTEST_SKIP() << *why;
            mounted.push_back(disk);
        }
        // Eight random bytes a draw: this test code is built without optimisation.
        std::mt19937_64 bytes(7);
        content.resize(24 << 20);
        for (std::size_t at = 0; at < content.size(); at += 8) {
            const std::uint64_t draw = bytes();
            std::memcpy(content.data() + at, &draw, 8);
        }
    }
    void TearDown() override {
        for (const auto& disk : mounted)
            ::umount2(disk.c_str(), MNT_DETACH);
    }

    // Runs `work` in a child and kills it after `delay`; returns whether the child had finished.
    template <class Work> bool run_killed(std::chrono::microseconds delay, Work work) {
        const pid_t child = ::fork();
        if (child == 0) {
            common::ConsoleCapture quiet;
            work();
            ::_exit(0);
        }
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status);
    }

    // The names a user sees in `folder`: every one must be a complete copy.
    void expect_only_complete_files(const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = u8(entry.path().filename());
            if (name.starts_with(".tessaly-part-")) continue; // hidden and removed by the next copy
            EXPECT_EQ(fs::file_size(entry.path()), content.size()) << name;
            EXPECT_TRUE(read_file(entry.path()) == content) << name << " is not the whole file";
        }
    }

    test::TempDir dir;
    fs::path source_disk = dir / "source";
    fs::path target_disk = dir / "target";
    std::vector<fs::path> mounted;
    std::string content;
};

TEST_F(KilledCopy, ACrossVolumeMoveLeavesTheOldStateOrTheWholeFile) {
    std::mt19937 delays(11);
    int finished = 0;
    for (int round = 0; round < 12; ++round) {
        const auto from = dir.write("source/big.bin", content);
        const auto to = target_disk / "big.bin";
        fs::remove(to);
        const bool done = run_killed(std::chrono::microseconds(delays() % 40'000),
                                     [&] { (void)common::move_file(from, to); });
        finished += done;
        expect_only_complete_files(target_disk);
        // The file exists at least once, whole: at its old place or at its new one.
        EXPECT_TRUE(fs::exists(to) || (fs::exists(from) && read_file(from) == content)) << "round " << round;
    }
    // The next move into the folder clears what killed ones left, and still never replaces a file.
    fs::remove(target_disk / "big.bin");
    const auto from = dir.write("source/big.bin", content);
    common::ConsoleCapture console;
    ASSERT_FALSE(common::move_file(from, target_disk / "big.bin"));
    for (const auto& entry : fs::directory_iterator(target_disk))
        EXPECT_EQ(u8(entry.path().filename()), "big.bin");
    EXPECT_LT(finished, 12); // some rounds were really cut short
}

TEST_F(KilledCopy, AVipBackupLeavesNoPartialCopyUnderARealName) {
    const auto watched = dir.write("source/data.bin", content);
    const auto backups = target_disk / "Backups";
    const auto store = target_disk / "vips_hashes.json";
    std::mt19937 delays(5);
    int finished = 0;
    for (int round = 0; round < 12; ++round) {
        fs::remove(store); // every round copies again
        finished += run_killed(std::chrono::microseconds(delays() % 40'000), [&] {
            (void)vips::create_backup_on_change({u8(watched)}, u8(backups), u8(store));
        });
        if (fs::exists(backups)) expect_only_complete_files(backups);
    }
    common::ConsoleCapture console;
    fs::remove(store);
    const auto events = vips::create_backup_on_change({u8(watched)}, u8(backups), u8(store));
    ASSERT_EQ(events.size(), 1u);
    for (const auto& entry : fs::directory_iterator(backups))
        EXPECT_FALSE(u8(entry.path().filename()).starts_with(".tessaly-part-"));
    expect_only_complete_files(backups);
    EXPECT_LT(finished, 12);
}

} // namespace
} // namespace tessaly
