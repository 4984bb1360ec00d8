/*
 * Checks that the media reader libraries are loaded lazily: absent from the process at first,
 * present once a file has been read. The evidence is the process's own memory map, so the order of
 * steps matters: a reader call made earlier in the same process would make the first checks fail.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/media/audio_tags.hpp"
#include "back_function/media/exif.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::media {
namespace {

// Searches the whole map text for a substring, so a name without its version suffix is enough, but
// a match in a directory name would count too.
bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find(library) != std::string::npos;
}

// This program gets its readers as the window program does: from the module beside it.
TEST(MediaReadersOfTheWindowProgram, AreOpenedBesideTheExecutableOnTheFirstRead) {
#ifdef _WIN32
    GTEST_SKIP() << "what is loaded is read from /proc/self/maps, which Windows has not; the static "
                    "libraries are inside the module there";
#endif
    EXPECT_FALSE(mapped("libexiv2")) << "the EXIF library was loaded before any file was read";
    EXPECT_FALSE(mapped("libtag")) << "the tag library was loaded before any file was read";

    const auto exif = read_exif(common::to_utf8(test::fixture("media/photo_gps.jpg")));
    ASSERT_TRUE(exif.has_value());
    EXPECT_NE(find_exif(*exif, "GPSInfo", 2), nullptr);
    EXPECT_TRUE(read_audio_properties(common::to_utf8(test::fixture("media/mono.mp3"))).has_value());
    EXPECT_TRUE(mapped("libtessaly-media-readers"));
    EXPECT_TRUE(mapped("libexiv2"));
}

} // namespace
} // namespace tessaly::media
