// File writing and no-replace renames of the Windows forms, with names outside the ANSI code page.
#include "platform/file_io.hpp"

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::platform {
namespace {

// Each test works in its own temporary folder and reads the results back from disk. The calls
// under test give a value that is false on success, so EXPECT_FALSE means the write or rename went
// through.
TEST(WindowsFileIo, WritesWholeFilesUnderUnicodeNames) {
    test::TempDir dir;
    const auto target = dir / "звіт 📄.json";
    EXPECT_FALSE(write_file_atomically(target, "first"));
    // The target exists by now, so this write covers replacing a file, where the first covered
    // creating one.
    EXPECT_FALSE(write_file_atomically(target, "second, longer"));
    EXPECT_EQ(test::read_file(target), "second, longer");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
    EXPECT_TRUE(write_file_atomically(dir / "no such folder" / "x.json", "x"));
}

TEST(WindowsFileIo, RenamesNeverReplace) {
    test::TempDir dir;
    const auto from = dir.write("a.txt", "a");
    const auto to = dir.write("b.txt", "b");
    // Both files are read back after the refusal, because the error alone would not show that
    // neither was touched.
    EXPECT_EQ(rename_no_replace(from, to), std::errc::file_exists);
    EXPECT_EQ(test::read_file(to), "b");
    EXPECT_EQ(test::read_file(from), "a");
    const auto free_name = dir / "ä c.txt";
    EXPECT_FALSE(rename_no_replace(from, free_name));
    EXPECT_EQ(test::read_file(free_name), "a");
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(common::to_utf8(free_name.filename()), "ä c.txt");
}

} // namespace
} // namespace tessaly::platform
