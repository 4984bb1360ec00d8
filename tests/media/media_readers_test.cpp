/*
 * Runs the audio, tag, EXIF and media-track readers on fixture files and compares what they report
 * with values known for those files. The readers take UTF-8 paths, so fixture and temporary paths
 * pass through to_utf8 first. Input without usable data shows as an empty optional or an empty
 * track list, and an ASSERT ends the test before such a result is dereferenced or indexed. Tests
 * that need other names or kinds of file build them in a TempDir of their own.
 */
#include <filesystem>
#include <optional>
#include <string>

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

std::string sample(const char* name) {
    return common::to_utf8(test::fixture(std::string("media/") + name));
}

// A field must be listed here before a test can expect a value for it from get().
const std::vector<std::string> FIELDS = {"Width",    "Height",     "PixelAspectRatio", "Duration",
                                         "BitRate",  "Format",     "FrameRate",        "Channel(s)",
                                         "BitDepth", "ColorSpace", "Compression_Mode"};

// One fixture and the stream values expected from it. An empty mode or bits is itself an
// expectation: the reader must then report no value, as for the channel mode of tone.flac or the
// sample width of mono.mp3.
struct AudioCase {
    const char* file;
    int channels;
    int sample_rate;
    std::optional<int> mode;
    std::optional<int> bits;
    double seconds;
};

class AudioProperties : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioProperties, ReportTheStreamOfEachFormat) {
    const auto& c = GetParam();
    const auto p = read_audio_properties(sample(c.file));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->channels, c.channels);
    EXPECT_EQ(p->sample_rate, c.sample_rate);
    EXPECT_EQ(p->mpeg_channel_mode, c.mode);
    EXPECT_EQ(p->bits_per_sample, c.bits);
    // At 44100 Hz an MP3 frame of 1152 samples lasts about 26 ms, so up to three frames of padding
    // stay within the tolerance of 0.1 s.
    EXPECT_NEAR(p->length_seconds, c.seconds, 0.1); // MP3 frames pad the end;
    EXPECT_GT(p->bitrate_kbps, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AudioProperties,
                         ::testing::Values(AudioCase{"joint_stereo.mp3", 2, 44100, 1, std::nullopt, 1.0},
                                           AudioCase{"mono.mp3", 1, 22050, 3, std::nullopt, 1.0},
                                           AudioCase{"tone.flac", 1, 16000, std::nullopt, 16, 1.0},
                                           AudioCase{"tone.wav", 1, 8000, std::nullopt, 16, 0.5},
                                           AudioCase{"tone.ogg", 2, 22050, std::nullopt, std::nullopt, 1.0}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "tone.flac" becomes "tone_flac". The extension has to
                             // stay in the name: tone.flac, tone.wav and tone.ogg would otherwise
                             // clash, and names must be unique.
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

TEST(AudioPropertiesOf, FilesThatAreNoSoundGiveNothing) {
    EXPECT_FALSE(read_audio_properties(sample("garbage.flac")));
    EXPECT_FALSE(read_audio_properties(sample("picture.png")));
    EXPECT_FALSE(read_audio_properties(sample("no-such-file.mp3")));
    // A picture under a sound's name: the reader opens it by its extension but finds no stream.
    test::TempDir dir;
    fs::copy_file(test::fixture("media/picture.png"), dir / "picture.mp3");
    EXPECT_FALSE(read_audio_properties(common::to_utf8(dir / "picture.mp3")));
    EXPECT_FALSE(read_tag_properties(sample("garbage.flac")));
}

TEST(TagProperties, GiveTheCommonNamesInUpperCase) {
    const auto tags = read_tag_properties(sample("joint_stereo.mp3"));
    ASSERT_TRUE(tags.has_value());
    // at() throws on a missing key, so a lost date is reported here as a plain failure first.
    ASSERT_TRUE(tags->contains("DATE"));
    EXPECT_EQ(tags->at("DATE"), std::vector<std::string>{"2021-07-14"});
    EXPECT_EQ(tags->at("TITLE"), std::vector<std::string>{"Tone"});
    // A readable file without a date still gives a value, just without that key; no value at all
    // is kept for files that cannot be read as sound, such as garbage.flac.
    const auto untagged = read_tag_properties(sample("tone.flac"));
    ASSERT_TRUE(untagged.has_value());
    EXPECT_FALSE(untagged->contains("DATE"));
}

TEST(Exif, GivesTheGpsDirectoryWithItsRationalsAndTexts) {
    const auto exif = read_exif(sample("photo_gps.jpg"));
    ASSERT_TRUE(exif.has_value());
    // Entries are looked up by group and tag number: in the GPS directory 1 is the hemisphere of
    // the latitude, 2 the latitude and 4 the longitude.
    const auto* lat_ref = find_exif(*exif, "GPSInfo", 1);
    const auto* lat = find_exif(*exif, "GPSInfo", 2);
    const auto* lon = find_exif(*exif, "GPSInfo", 4);
    ASSERT_TRUE(lat_ref && lat && lon);
    EXPECT_EQ(lat_ref->type, ExifType::Ascii);
    EXPECT_EQ(lat_ref->bytes, "S"); // without its terminating NUL
    EXPECT_EQ(lat_ref->name, "GPSLatitudeRef");
    EXPECT_EQ(lat->type, ExifType::Rational);
    // Degrees, minutes and seconds as numerator and denominator: 148/5 is 29.6 seconds, so the
    // latitude is 48 + 51/60 + 29.6/3600, about 48.8582 degrees, south because of the "S" above.
    // The reader hands over the pairs undivided and leaves the sign to its caller.
    const std::vector<std::pair<std::int64_t, std::int64_t>> dms = {{48, 1}, {51, 1}, {148, 5}};
    EXPECT_EQ(lat->rationals, dms);
    const std::vector<std::pair<std::int64_t, std::int64_t>> lon_dms = {{2, 1}, {17, 1}, {40, 1}};
    EXPECT_EQ(lon->rationals, lon_dms);

    const auto* make = find_exif(*exif, "Image", 271);
    ASSERT_TRUE(make);
    EXPECT_EQ(make->bytes, "Tessaly");
    const auto* taken = find_exif(*exif, "Photo", 36867);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, "DateTimeOriginal");
    EXPECT_EQ(taken->bytes, "2023:08:19 14:05:06");
    EXPECT_EQ(find_exif(*exif, "Image", 36867), nullptr); // the group counts
}

TEST(Exif, ZeroDenominatorsAreReportedAsStored) {
    const auto exif = read_exif(sample("gps_zero_S.jpg"));
    ASSERT_TRUE(exif.has_value());
    const auto* lat = find_exif(*exif, "GPSInfo", 2);
    ASSERT_TRUE(lat);
    ASSERT_EQ(lat->rationals.size(), 3u);
    // The seconds come back as 148/0, neither dropped nor replaced, so whoever turns these pairs
    // into degrees must check the denominator before dividing.
    EXPECT_EQ(lat->rationals[2], (std::pair<std::int64_t, std::int64_t>{148, 0}));
}

TEST(Exif, ImagesWithoutExifAndDamagedFilesGiveNothing) {
    for (const char* f :
         {"photo_plain.jpg", "picture.png", "damaged.jpg", "garbage.flac", "no-such-file.jpg"})
        EXPECT_FALSE(read_exif(sample(f))) << f;
}

TEST(MediaTracks, ListTracksInReportOrderWithTheFieldsAsked) {
    const auto tracks = read_media_tracks(sample("anamorphic.mp4"), FIELDS);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].type, "General");
    EXPECT_EQ(tracks[1].type, "Video");
    EXPECT_EQ(tracks[2].type, "Audio");
    EXPECT_EQ(tracks[1].get("Width"), "144");
    EXPECT_EQ(tracks[1].get("Height"), "108");
    // Values are text and are compared with their exact decimals. Here 144 stored columns times
    // 1.333 give about 192 shown ones, and 192 by 108 is a 16:9 picture.
    EXPECT_EQ(tracks[1].get("PixelAspectRatio"), "1.333");
    EXPECT_EQ(tracks[1].get("Format"), "AVC");
    EXPECT_EQ(tracks[1].get("FrameRate"), "25.000");
    EXPECT_TRUE(tracks[1].get("BitRate").has_value());
    EXPECT_EQ(tracks[2].get("Format"), "AAC");
    EXPECT_EQ(tracks[2].get("Channel(s)"), "2");
    EXPECT_FALSE(tracks[2].get("Width").has_value()); // only fields with a value are kept
    EXPECT_FALSE(tracks[0].get("NoSuchField").has_value());
}

TEST(MediaTracks, ImagesHaveAnImageTrack) {
    const auto tracks = read_media_tracks(sample("picture.png"), FIELDS);
    // The General track comes first for images too, which puts the image at index 1.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].type, "Image");
    EXPECT_EQ(tracks[1].get("Width"), "100");
    EXPECT_EQ(tracks[1].get("ColorSpace"), "RGB");
    EXPECT_EQ(tracks[1].get("Compression_Mode"), "Lossless");
    EXPECT_EQ(tracks[1].get("BitDepth"), "8");
}

TEST(MediaTracks, UnrecognisedAndMissingFilesGiveNoTracks) {
    EXPECT_TRUE(read_media_tracks(sample("garbage.flac"), FIELDS).empty());
    EXPECT_TRUE(read_media_tracks(sample("no-such-file.mkv"), FIELDS).empty());
    // A truncated video still reports what its first bytes hold, without crashing.
    const auto cut = read_media_tracks(sample("damaged.mp4"), FIELDS);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut[0].type, "General");
}

TEST(MediaReaders, NeverOpenAFolder) {
    test::TempDir dir;
    // The folder carries a sound's extension, so a reader that judged by the name alone would try
    // to open it.
    fs::create_directory(dir / "folder.mp3");
    EXPECT_FALSE(read_audio_properties(common::to_utf8(dir / "folder.mp3")));
    EXPECT_FALSE(read_tag_properties(common::to_utf8(dir / "folder.mp3")));
    EXPECT_TRUE(read_media_tracks(common::to_utf8(dir / "folder.mp3"), FIELDS).empty());
}

TEST(ReadOnlyFile, OpensOnlyRegularFilesAndReadsThem) {
    test::TempDir dir;
    const auto file = dir.write("a.bin", "abcdef");
    auto opened = platform::ReadOnlyFile::open(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 6u);
    char buf[4] = {};
    EXPECT_EQ(opened->read(buf, 4), 4u);
    // The offset counts from the start of the file: from 4, only two of the six bytes are left, so
    // the next read asks for four and returns 2. The buffer then holds "efcd", its tail left from
    // the first read, which is why only two bytes are compared.
    ASSERT_TRUE(opened->seek(4));
    EXPECT_EQ(opened->read(buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(test::read_file(opened->reopen_path()), "abcdef"); // the same file by another name
    for (const fs::path& refused : {dir.path(), dir / "missing"}) {
        std::error_code ec;
        // A refusal must show in both ways, as an empty result and as an error code that is set.
        EXPECT_FALSE(platform::ReadOnlyFile::open(refused, &ec)) << refused;
        EXPECT_TRUE(ec) << refused;
    }
}

TEST(MediaReaders, ReadFilesWhoseNamesAreNotAscii) {
    test::TempDir dir;
    // Copies a fixture under the given name and returns the new path in UTF-8; the contents stay
    // the same, so a failure below points to the name.
    const auto copy = [&](const char* from, const char* to) {
        fs::copy_file(test::fixture(std::string("media/") + from), dir / to);
        return common::to_utf8(dir / to);
    };
    const std::string photo = copy("photo_gps.jpg", "Фото з Парижа ü.jpg");
    const std::string song = copy("joint_stereo.mp3", "Пісня — ёж.mp3");
    const std::string clip = copy("clip.mkv", "відео 視頻.mkv");

    const auto exif = read_exif(photo);
    ASSERT_TRUE(exif.has_value());
    EXPECT_NE(find_exif(*exif, "GPSInfo", 2), nullptr);
    const auto audio = read_audio_properties(song);
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->mpeg_channel_mode, 1);
    ASSERT_TRUE(read_tag_properties(song).has_value());
    const auto tracks = read_media_tracks(clip, FIELDS);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].get("Width"), "160");
    EXPECT_EQ(tracks[2].get("Format"), "Vorbis");
}

} // namespace
} // namespace tessaly::media
