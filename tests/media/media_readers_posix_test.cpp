// The media readers never open what is no regular file: named pipes (no writer ever comes, so a
// reader that opened one would wait for ever) and devices, which only POSIX puts among files.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/media/audio_tags.hpp"
#include "back_function/media/exif.hpp"
#include "back_function/media/media_tracks.hpp"
#include "platform/regular_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::media {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> SOME_TRACK_FIELDS = {"Width", "Height", "Duration", "Format"};

TEST(MediaReaders, NeverOpenAPipeOrADeviceButReadThroughALink) {
    test::TempDir dir;
    for (const char* name : {"pipe.mp3", "pipe.jpg", "pipe.mkv"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    EXPECT_FALSE(read_audio_properties(common::to_utf8(dir / "pipe.mp3")));
    EXPECT_FALSE(read_tag_properties(common::to_utf8(dir / "pipe.mp3")));
    EXPECT_FALSE(read_exif(common::to_utf8(dir / "pipe.jpg")));
    EXPECT_TRUE(read_media_tracks(common::to_utf8(dir / "pipe.mkv"), SOME_TRACK_FIELDS).empty());
    EXPECT_FALSE(read_audio_properties("/dev/zero"));
    EXPECT_TRUE(read_media_tracks("/dev/zero", SOME_TRACK_FIELDS).empty());
    // A link to a regular file is read through.
    fs::create_symlink(test::fixture("media/mono.mp3"), dir / "link.mp3");
    EXPECT_TRUE(read_audio_properties(common::to_utf8(dir / "link.mp3")));
}

TEST(ReadOnlyFile, RefusesAPipeAndADevice) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const fs::path& refused : {dir / "pipe", fs::path("/dev/null")}) {
        std::error_code ec;
        EXPECT_FALSE(platform::ReadOnlyFile::open(refused, &ec)) << refused;
        EXPECT_TRUE(ec) << refused;
    }
}

} // namespace
} // namespace tessaly::media
