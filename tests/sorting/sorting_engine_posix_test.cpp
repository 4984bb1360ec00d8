// The sorting engine on what only POSIX has: a named pipe among the files, folders that cannot be
// read, and another volume at /dev/shm.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/sorting/folder_structure.hpp"
#include "back_function/sorting/sorting_engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {

namespace fs = std::filesystem;
using config::Json;
using test::u8;

// A pipe cannot be copied to another volume: its move fails, with a line, and it stays; the
// other files of the run still move.
TEST(StartSortingPosix, APipeThatCannotReachAnotherVolumeFailsWithALineAndStays) {
    const fs::path other = "/dev/shm";
    if (!fs::is_directory(other)) GTEST_SKIP() << "no second volume";
    test::TempDir dir;
    const std::string root = u8(dir.path());
    dir.write("song.mp3", "mp3");
    const fs::path pipe = dir / "pipe.mp3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path far = other / ("tessaly-sort-test-" + std::to_string(::getpid()));
    fs::create_directory(far);
    std::vector<Record> records;
    for (const auto& f : open_folder(root).value_or(std::vector<std::string>{}))
        if (auto r = get_file_info(f); !r.empty()) records.push_back(std::move(r));
    const Json music = Json{
        {"name", "M"},
        {"destination", u8(far)},
        {"criteria", Json::array({Json{{"field", "Extension"}, {"operator", "equals"}, {"value", ".mp3"}}})}};
    common::ConsoleCapture console;
    const auto summary =
        StartSorting(folder_pairs(Json::object(), root), root, Json::array({music}), records);
    const std::string log = console.out();
    const bool song_moved = fs::exists(far / "song.mp3");
    fs::remove_all(far);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.moved, 1u);
    EXPECT_TRUE(song_moved);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_NE(log.find("Could not move '" + u8(pipe) + "'"), std::string::npos) << log;
}

TEST(OpenFolder, SkipsFoldersThatCannotBeRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    test::TempDir dir;
    dir.write("locked/hidden.txt", "");
    dir.write("open.txt", "");
    fs::permissions(dir / "locked", fs::perms::none);
    EXPECT_EQ(*open_folder(u8(dir.path())), std::vector<std::string>{u8(dir / "open.txt")});
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

} // namespace
} // namespace tessaly::sorting
