/*
 * Moves and copies small files inside a fresh temporary folder, then looks at what is on disk
 * afterwards. Both calls report through an error value that is false on success, so EXPECT_FALSE
 * means that the call worked.
 */
#include "back_function/common/file_ops.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::common {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(MoveFile, RenamesWithinAVolume) {
    TempDir dir;
    const auto src = dir.write("a.txt", "data");
    fs::create_directory(dir / "sub");
    EXPECT_FALSE(move_file(src, dir / "sub" / "a.txt"));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(read_file(dir / "sub" / "a.txt"), "data");
}

TEST(MoveFile, NeverReplacesAnExistingFile) {
    TempDir dir;
    const auto src = dir.write("a.txt", "new");
    const auto dst = dir.write("b.txt", "old");
    // A plain POSIX rename would silently replace b.txt, so the move has to refuse by itself and
    // leave both files as they were.
    EXPECT_EQ(move_file(src, dst), std::errc::file_exists);
    EXPECT_EQ(read_file(src), "new");
    EXPECT_EQ(read_file(dst), "old");
}

TEST(CopyFileKeepTimes, RefusesAnExistingTarget) {
    TempDir dir;
    const auto src = dir.write("a", "1");
    const auto dst = dir.write("b", "2");
    EXPECT_EQ(copy_file_keep_times(src, dst), std::errc::file_exists);
    EXPECT_EQ(read_file(dst), "2");
}

} // namespace
} // namespace tessaly::common
