// Backups of what only POSIX has: a named pipe among the files, a sparse file's holes, and the
// source's mode and owner kept on the copy.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/vips/sha256.hpp"
#include "tests/vips/backup_fixture.hpp"

namespace tessaly::vips {
namespace {
namespace fs = std::filesystem;
using backup_test::Backup;
using backup_test::names_in;
using test::u8;
using ::testing::ElementsAre;

TEST_F(Backup, AFifoAmongTheFilesIsAnErrorNamingItsKindAndTheOthersStillGetTheirCopy) {
    const auto fifo = dir / "docs/pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); // no writer: opening it to read would block for good
    common::ConsoleCapture console;
    const auto events = run({u8(fifo), u8(report)});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "ПОМИЛКА: Не вдалося обробити файл '" + u8(fifo) +
                             "'. Причина: it is a FIFO, not a regular file");
    EXPECT_THAT(names_in(backups), ElementsAre("report_20250131_235959.txt"));
    EXPECT_FALSE(stored().contains(u8(fifo)));
}

TEST_F(Backup, ASparseFileIsCopiedSparse) {
    const auto sparse = dir / "docs/disk.img";
    {
        std::ofstream out(sparse, std::ios::binary);
        out << "head";
        out.seekp((64 << 20) - 4);
        out << "tail";
    }
    run({u8(sparse)});
    const auto copy = backups / "disk_20250131_235959.img";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(fs::file_size(copy), std::uintmax_t{64} << 20);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_LT(st.st_blocks * 512, 1 << 20);                   // a few blocks of data, not 64 MiB
    EXPECT_EQ(stored()[u8(sparse)], *sha256_file(copy));      // the copy holds the same bytes
    EXPECT_EQ(run({u8(sparse)}), std::vector<std::string>{}); // its digest is the full content's
}

// A backup is read by whoever could read the file, and by no one else.
TEST_F(Backup, ACopyKeepsTheSourcesModeAndOwner) {
    const bool as_root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0444}) {
        SCOPED_TRACE(mode);
        const fs::path file = dir.write("docs/private" + std::to_string(mode) + ".txt", "only for some");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        // Root backs up another user's file: the copy stays that user's.
        if (as_root) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        fs::remove_all(backups);
        run({u8(file)});
        const auto names = names_in(backups);
        ASSERT_EQ(names.size(), 1u);
        struct stat copy {};
        ASSERT_EQ(::stat((backups / names[0]).c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 07777, mode);
        if (as_root) {
            EXPECT_EQ(copy.st_uid, 65534u);
            EXPECT_EQ(copy.st_gid, 65534u);
        }
    }
}

} // namespace
} // namespace tessaly::vips
