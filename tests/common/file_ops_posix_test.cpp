// Moves across volumes that keep times to the nanosecond (utimensat, /dev/shm: POSIX's).
#include "back_function/common/file_ops.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::common {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(MoveFile, AcrossVolumesCopiesThenDeletes) {
    TempDir dir;
    // /dev/shm is a tmpfs of its own on Linux, another volume than the temporary folder.
    const fs::path other = "/dev/shm";
    if (!fs::is_directory(other)) GTEST_SKIP() << "no second volume";
    const auto src = dir.write("big.bin", std::string(300000, 'z'));
    // Times older than a day, and an access older than the modification: the reads of the copy
    // and of its check would move such an access time on.
    const timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}}; // 2001, 2004
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    const auto dst = other / ("tessaly-move-" + std::to_string(::getpid()) + ".bin");
    ASSERT_FALSE(move_file(src, dst));
    EXPECT_FALSE(fs::exists(src));
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0); // before the read below moves the access time on
    EXPECT_EQ(read_file(dst), std::string(300000, 'z'));
    EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
    fs::remove(dst);
}

} // namespace
} // namespace tessaly::common
