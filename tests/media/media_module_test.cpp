/*
 * Loads the media readers from a shared library at run time and compares them with those linked
 * into this program. Loading gives a table of reader functions, or null with the reason in the
 * error string. One test calls both tables on the same samples, the other offers paths that must
 * be refused.
 */
#include <dlfcn.h>
#include <exception>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/media/media_readers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::media {
namespace {

namespace fs = std::filesystem;

// The readers are handed a file by its own name and the path to open it by; here both are the same.
ReaderFile sample(const char* name) {
    const fs::path path = test::fixture(std::string("media/") + name);
    return ReaderFile{path, path};
}

TEST(MediaReadersModule, ReadsAsTheReadersLinkedIntoThisProgram) {
    std::string error;
    const MediaReaders* module = load_media_readers(TESSALY_MEDIA_READERS_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    const MediaReaders* linked = media_readers();
    // If both pointers led to one table, the comparisons below would hold without proving
    // anything.
    ASSERT_NE(module, linked);

    const auto exif = module->exif(sample("photo_gps.jpg"));
    const auto expected_exif = linked->exif(sample("photo_gps.jpg"));
    ASSERT_TRUE(exif && expected_exif);
    ASSERT_EQ(exif->size(), expected_exif->size());
    // Equal sizes do not show that the entries were read correctly, so one is checked against a
    // literal value.
    const ExifEntry* taken = find_exif(*exif, "Photo", 36867);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bytes, "2023:08:19 14:05:06");

    const auto tags = module->tag_properties(sample("joint_stereo.mp3"));
    ASSERT_TRUE(tags);
    EXPECT_EQ(*tags, *linked->tag_properties(sample("joint_stereo.mp3")));
    const auto audio = module->audio_properties(sample("tone.flac"));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->bits_per_sample, linked->audio_properties(sample("tone.flac"))->bits_per_sample);
    EXPECT_FALSE(module->exif(sample("damaged.jpg")));
}

TEST(MediaReadersModule, RefusesWhatIsNotThisBuildsModule) {
    test::TempDir dir;
    // Finding the library that holds std::terminate gives a file that really loads but is not the
    // module.
    Dl_info runtime{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::terminate), &runtime), 0);
    // In turn: a missing file, a file that is no library, a bare name and a foreign library.
    const struct {
        fs::path module;
        const char* says;
    } cases[] = {
        {dir / "libtessaly-media-readers.so", "cannot open"},
        {dir.write("libtessaly-media-readers.so.txt", "not a library"), "cannot open"},
        {fs::path("libtessaly-media-readers.so"), "not a full path"},
        {fs::path(runtime.dli_fname), "is not this build's media readers module"}, // the C++ runtime
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(load_media_readers(c.module, &error), nullptr) << c.module;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.module << ": " << error;
    }
}

} // namespace
} // namespace tessaly::media
