/*
 * Checks the building of file records, from the formatting of single values up to whole records
 * read from sample files. The tests with files pass a path to get_file_info and compare the keys
 * in order and then the values. The later tests need no files: they hand made-up tracks, audio
 * facts and Exif entries to the apply functions, which fill a record whose keys already exist as
 * null. A key that is still null therefore means that nothing was read for it, and which keys are
 * null shows where a reading stopped. Most rules stand in value tables, each run through one
 * parameterized test body.
 */
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "back_function/sorting/file_info.hpp"
#include "platform/file_times.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::sorting {
namespace {

namespace fs = std::filesystem;
using config::Json;

// The fixture path becomes UTF-8 text because get_file_info takes its path as a string, and names
// outside ASCII must survive the conversion.
std::string sample(const std::string& name) {
    return common::to_utf8(test::fixture("media/" + name));
}

// Keys come out in the record's iteration order, so comparing the result with an expected list
// also fixes the order in which the record was filled.
std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : r.items())
        keys.push_back(k);
    return keys;
}

// These keys open every record that has a status, and media keys follow them. The tests below
// extend a copy of this list, or use its size as the index of the first media key, so a new basic
// key has to be added here at its right place.
const std::vector<std::string> BASIC = {"Full Name", "Name",    "Extension", "Directory", "Path",
                                        "Size",      "Created", "Modified",  "Accessed"};

// --- format_size ---------------------------------------------------------------------------

struct SizeCase {
    std::uint64_t bytes;
    const char* text;
};
class FormatSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FormatSize, WritesTwoDecimalsInTheUnitOfPowersOf1024) {
    EXPECT_EQ(format_size(GetParam().bytes), GetParam().text);
}

// The 64-bit type makes the products in the table 64-bit too. As an int, the fourth factor would
// already overflow, since 1024 to the fourth is 2^40.
constexpr std::uint64_t KIB = 1024;
// The unit is chosen before rounding: 1048575 / 1024 is 1023.999, still below 1024, so it stays in
// KB although it prints as 1024.00. PB is the last unit, so 2^60 bytes print as 1024.00 PB instead
// of moving on. A single byte above 3 TB vanishes in the two decimals.
INSTANTIATE_TEST_SUITE_P(Table, FormatSize,
                         ::testing::Values(SizeCase{0, "0.00 B"}, SizeCase{1023, "1023.00 B"},
                                           SizeCase{1024, "1.00 KB"}, SizeCase{1536, "1.50 KB"},
                                           SizeCase{1048575, "1024.00 KB"}, SizeCase{1000000000, "953.67 MB"},
                                           SizeCase{KIB * KIB * KIB * KIB * KIB, "1.00 PB"},
                                           SizeCase{KIB * KIB * KIB * KIB * KIB * KIB, "1024.00 PB"},
                                           SizeCase{3 * KIB * KIB * KIB * KIB + 1, "3.00 TB"},
                                           // 1.125 KB and 1.375 KB: exact halves go to the even digit
                                           SizeCase{1152, "1.12 KB"}, SizeCase{1408, "1.38 KB"}));

// --- ratios and rounding ---------------------------------------------------------------------

struct RatioCase {
    // par is the pixel aspect ratio, the factor that turns the stored width over height into the
    // displayed ratio; 1.0 means square pixels.
    double width, height, par;
    const char* text;
};
class AspectRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(AspectRatio, IsTheClosestFractionWithADenominatorUpTo100) {
    const auto& c = GetParam();
    EXPECT_EQ(aspect_ratio_text(c.width / c.height * c.par), c.text);
}

// 1366x768 reduces to 683:384, whose denominator is above 100. Of the smaller ones 169/95 =
// 1.77895 lies closer to 1.77865 than 16/9 = 1.77778 does, so the familiar ratio loses. The limit
// also decides the tiny values: 1/1000 is nearer to 0 than to 1/100 and gives 0:1, while 1/150 is
// nearer to 1/100.
INSTANTIATE_TEST_SUITE_P(
    Table, AspectRatio,
    ::testing::Values(RatioCase{1920, 1080, 1.0, "16:9"}, RatioCase{1440, 1080, 4.0 / 3.0, "16:9"},
                      RatioCase{1440, 1080, 1.333, "16:9"}, // the library's text for 4/3
                      RatioCase{2560, 1080, 1.0, "64:27"}, RatioCase{1366, 768, 1.0, "169:95"},
                      RatioCase{1000, 333, 1.0, "3:1"}, RatioCase{1080, 1920, 1.0, "9:16"},
                      RatioCase{100, 100, 1.0, "1:1"}, RatioCase{64, 48, 1.0, "4:3"},
                      RatioCase{720, 576, 64.0 / 45.0, "16:9"},
                      RatioCase{M_PI, 1, 1.0, "311:99"}, // a semiconvergent beats the convergent 22/7
                      RatioCase{1, 1000, 1.0, "0:1"}, RatioCase{1, 150, 1.0, "1:100"},
                      RatioCase{12345, 1, 1.0, "12345:1"}));

struct RoundCase {
    double value, rounded;
};
class Round2 : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Round2, GoesToTheNearestHundredthOfTheExactValueHalvesToEven) {
    // The comparison is exact, so the result must be the very double that the decimal literal
    // gives; a result one bit away fails.
    EXPECT_EQ(round2(GetParam().value), GetParam().rounded);
}

// 0.125 and 0.375 are exact in binary, so they are true halves and go to the even digit. 2.675 is
// stored slightly below the half and must give 2.67; multiplying it by 100 first would round to
// 267.5 and end at 2.68. 7.5 / 60.0 is the same 0.125, reached as seconds turned into minutes.
INSTANTIATE_TEST_SUITE_P(Table, Round2,
                         ::testing::Values(RoundCase{0.125, 0.12}, RoundCase{0.375, 0.38},
                                           RoundCase{2.5, 2.5},
                                           RoundCase{2.675, 2.67}, // just below the half as a double
                                           RoundCase{1.005, 1.0}, RoundCase{0.0175, 0.02},
                                           RoundCase{3.14159, 3.14}, RoundCase{7.5 / 60.0, 0.12},
                                           RoundCase{0.0, 0.0}));

// Numbers outside 0 to 3 give the text "None", which is a value and not a null. The audio readers
// rely on the difference: an unknown mode is written as this text, a missing one leaves its key
// null.
TEST(ChannelModeName, NamesTheFourMpegModesAndNothingElse) {
    EXPECT_EQ(channel_mode_name(0), "Stereo");
    EXPECT_EQ(channel_mode_name(1), "Joint stereo");
    EXPECT_EQ(channel_mode_name(2), "Dual channel");
    EXPECT_EQ(channel_mode_name(3), "Mono");
    EXPECT_EQ(channel_mode_name(4), "None");
    EXPECT_EQ(channel_mode_name(-1), "None");
}

// The JSON type decides the form: a floating-point 320 keeps its ".0", an integer 2 has no point.
// Decimals are written with as many digits as they need, text comes without quotes and null
// becomes "None".
TEST(ValueText, WritesDecimalsWithAPointAndWholeNumbersWithout) {
    EXPECT_EQ(value_text(Json(320.0)), "320.0");
    EXPECT_EQ(value_text(Json(3.47)), "3.47");
    EXPECT_EQ(value_text(Json(44100.0)), "44100.0");
    EXPECT_EQ(value_text(Json(2)), "2");
    EXPECT_EQ(value_text(Json(-48.858222222222224)), "-48.858222222222224");
    EXPECT_EQ(value_text(Json("16")), "16");
    EXPECT_EQ(value_text(Json(nullptr)), "None");
}

// --- basic keys ------------------------------------------------------------------------------

struct NameCase {
    const char* file;
    const char* name;
    const char* extension;
};
class BasicNames : public ::testing::TestWithParam<NameCase> {};

// Each file is really created, because a record needs a status. The content is a single byte and
// none of the names has a media extension, so the keys must be exactly the basic ones.
TEST_P(BasicNames, SplitBeforeTheLastDotButNeverAtTheStart) {
    test::TempDir dir;
    const auto path = common::to_utf8(dir.write(GetParam().file, "x"));
    const auto r = get_file_info(path);
    EXPECT_EQ(keys_of(r), BASIC);
    EXPECT_EQ(r["Full Name"], GetParam().file);
    EXPECT_EQ(r["Name"], GetParam().name);
    EXPECT_EQ(r["Extension"], GetParam().extension);
}

// The extension includes its dot, so "ends." has the extension "." and not an empty one. A dot at
// the very start opens no extension, as in ".gitignore", but a later dot still splits
// "..hidden.txt". Letter case stays as it is in the name, although the media class ignores it.
INSTANTIATE_TEST_SUITE_P(Table, BasicNames,
                         ::testing::Values(NameCase{"archive.tar.gz", "archive.tar", ".gz"},
                                           NameCase{".gitignore", ".gitignore", ""},
                                           NameCase{"README", "README", ""}, NameCase{"ends.", "ends", "."},
                                           NameCase{"..hidden.txt", "..hidden", ".txt"},
                                           NameCase{"notes.TXT", "notes", ".TXT"},
                                           NameCase{"Звіт 2024.pdf", "Звіт 2024", ".pdf"}));

TEST(GetFileInfo, KeepsThePathAsPassedAndItsFolder) {
    test::TempDir dir;
    dir.write("sub/report.pdf", std::string(1536, 'x'));
    const auto absolute = common::to_utf8(dir / "sub/report.pdf");
    auto r = get_file_info(absolute);
    EXPECT_EQ(r["Path"], absolute);
    EXPECT_EQ(r["Directory"], common::to_utf8(dir / "sub"));
    EXPECT_EQ(r["Size"], "1.50 KB");

    // The relative paths below are found only from inside the temporary folder, so the working
    // directory has to change before they are looked up.
    test::ScopedCwd cwd(dir.path());
    r = get_file_info("sub/report.pdf");
    EXPECT_EQ(r["Path"], "sub/report.pdf");
    EXPECT_EQ(r["Directory"], "sub");
    // With a doubled separator the folder must still come out as "sub", without a trailing slash,
    // and the file name without a leading one.
    r = get_file_info("sub//report.pdf");
    EXPECT_EQ(r["Directory"], "sub");
    EXPECT_EQ(r["Full Name"], "report.pdf");
    dir.write("top.txt", "");
    // A bare file name has no folder part, so Directory is empty text and not "." or the working
    // directory. A file of zero bytes still gets a full record.
    r = get_file_info("top.txt");
    EXPECT_EQ(r["Directory"], "");
    EXPECT_EQ(r["Size"], "0.00 B");
}

// Failure is told by a record without any keys, not by one full of nulls. That keeps a file
// without a status apart from a media file whose content could not be read, which keeps its keys.
TEST(GetFileInfo, NoRecordWithoutAStatus) {
    test::TempDir dir;
    EXPECT_TRUE(get_file_info("").empty());
    EXPECT_TRUE(get_file_info(common::to_utf8(dir / "missing.jpg")).empty());
}

TEST(ReadFileTimes, GivesSizeAndTimesOrNothing) {
    test::TempDir dir;
    const auto path = dir.write("a.bin", std::string(10, 'z'));
    const auto t = platform::read_file_times(common::to_utf8(path));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->size, 10u);
    // The file was written a moment ago, so its time must be near the present. The two minutes
    // leave room for a slow run and for a file system whose clock differs a little.
    EXPECT_NEAR(static_cast<double>(t->modified), static_cast<double>(std::time(nullptr)), 120);
    // Creation may come out up to one second after modification, which allows for the two times
    // being recorded or cut to seconds differently.
    EXPECT_LE(t->created, t->modified + 1);
    EXPECT_FALSE(platform::read_file_times(common::to_utf8(dir / "none")));
}

// --- media classes on the committed samples ----------------------------------------------------

struct RecordCase {
    const char* file;
    const char* media; // the media keys and values expected after the basic ones, as JSON
};
class FixtureRecords : public ::testing::TestWithParam<RecordCase> {};

// The expected JSON serves twice: its keys, appended to the basic ones, give the full key order,
// and its values are then compared one by one. A null in a table row demands that the key is
// present and unread, so dropping the key from the record fails too.
TEST_P(FixtureRecords, HoldTheMediaKeysOfTheirClassWithNullWhereNothingWasRead) {
    const auto r = get_file_info(sample(GetParam().file));
    ASSERT_FALSE(r.empty());
    std::vector<std::string> keys(BASIC);
    const Json expected = Json::parse(GetParam().media);
    for (const auto& [k, v] : expected.items())
        keys.push_back(k);
    EXPECT_EQ(keys_of(r), keys);
    for (const auto& [k, v] : expected.items()) {
        // Computed decimals such as degrees may differ in their last bits from the literal in the
        // table, so they get a comparison with a small tolerance. Everything else has to match
        // exactly.
        if (v.is_number_float())
            EXPECT_DOUBLE_EQ(r[k].get<double>(), v.get<double>()) << k;
        else
            EXPECT_EQ(r[k], v) << k;
        // JSON equality takes 2 and 2.0 as the same, so the number types are checked on their own.
        // Channels and the depth of an image must be integers, while a bit rate of 64.0 must stay
        // a decimal.
        EXPECT_EQ(r[k].is_number_integer(), v.is_number_integer()) << k;
        EXPECT_EQ(r[k].is_number_float(), v.is_number_float()) << k;
    }
}

// Lengths are minutes rounded to hundredths, while bit rates keep their thousandths, as in 46.448.
// The anamorphic clip shows the pixel ratio at work: 144x108 alone is 4:3, and pixels of 4:3 widen
// it to 16:9. Where a file could be read only in part, the row holds the values that were reached
// and null for the others.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureRecords,
    ::testing::Values(
        RecordCase{"joint_stereo.mp3",
                   R"j({"Length (min)": 0.02, "Bitrate (kbps)": 64.0, "Sample rate (Hz)": 44100.0,
            "Channels": 2, "Mode": "Joint stereo", "Bit Depth": null})j"},
        RecordCase{"mono.mp3", R"j({"Length (min)": 0.02, "Bitrate (kbps)": 32.0, "Sample rate (Hz)": 22050.0,
            "Channels": 1, "Mode": "Mono", "Bit Depth": null})j"},
        // Formats without a channel mode stop there: Mode and Bit Depth stay null.
        RecordCase{"tone.flac",
                   R"j({"Length (min)": 0.02, "Bitrate (kbps)": 46.448, "Sample rate (Hz)": 16000.0,
            "Channels": 1, "Mode": null, "Bit Depth": null})j"},
        RecordCase{"tone.wav", R"j({"Length (min)": 0.01, "Bitrate (kbps)": 128.0, "Sample rate (Hz)": 8000.0,
            "Channels": 1, "Mode": null, "Bit Depth": null})j"},
        RecordCase{"tone.ogg",
                   R"j({"Length (min)": 0.02, "Bitrate (kbps)": 36.666, "Sample rate (Hz)": 22050.0,
            "Channels": 2, "Mode": null, "Bit Depth": null})j"},
        // Opus states no rate of its own; the file's overall rate is mediainfo's 31523.
        RecordCase{"tone.opus",
                   R"j({"Length (min)": 0.02, "Bitrate (kbps)": 31.523, "Sample rate (Hz)": 48000.0,
            "Channels": 1, "Mode": null, "Bit Depth": null})j"},
        RecordCase{"garbage.flac",
                   R"j({"Length (min)": null, "Bitrate (kbps)": null, "Sample rate (Hz)": null,
            "Channels": null, "Mode": null, "Bit Depth": null})j"},
        RecordCase{"anamorphic.mp4", R"j({"Length (min)": 0.03, "Bitrate (kbps)": 12.404, "Framerate": 25.0,
            "Resolution": "144x108", "Aspect Ratio": "16:9", "Codec": "AVC", "Audio Codec": "AAC", "Channels": 2})j"},
        RecordCase{"clip.mkv", R"j({"Length (min)": 0.03, "Bitrate (kbps)": 15.716, "Framerate": 30.0,
            "Resolution": "160x90", "Aspect Ratio": "16:9", "Codec": "AVC", "Audio Codec": "Vorbis", "Channels": 1})j"},
        // Cut off before its audio track.
        RecordCase{"damaged.mp4", R"j({"Length (min)": 0.03, "Bitrate (kbps)": 12.404, "Framerate": 25.0,
            "Resolution": "144x108", "Aspect Ratio": "16:9", "Codec": "AVC", "Audio Codec": null, "Channels": null})j"},
        RecordCase{"photo_gps.jpg", R"j({"Resolution": "192x108", "Aspect Ratio": "16:9", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": "Lossy", "GPS Latitude": -48.858222222222224,
            "GPS Longitude": -2.2944444444444443})j"},
        RecordCase{"photo_exif.jpg", R"j({"Resolution": "192x108", "Aspect Ratio": "16:9", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": "Lossy", "GPS Latitude": null, "GPS Longitude": null})j"},
        RecordCase{"photo_plain.jpg", R"j({"Resolution": "192x108", "Aspect Ratio": "16:9", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": "Lossy", "GPS Latitude": null, "GPS Longitude": null})j"},
        // A zero denominator in the latitude: absent when it is north, both absent when it must be negated.
        RecordCase{"gps_zero_N.jpg", R"j({"Resolution": "192x108", "Aspect Ratio": "16:9", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": "Lossy", "GPS Latitude": null, "GPS Longitude": 2.2944444444444443})j"},
        RecordCase{"gps_zero_S.jpg", R"j({"Resolution": "192x108", "Aspect Ratio": "16:9", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": "Lossy", "GPS Latitude": null, "GPS Longitude": null})j"},
        RecordCase{"picture.png", R"j({"Resolution": "100x100", "Aspect Ratio": "1:1", "Bit Depth": 8,
            "Color Space": "RGB", "Compression": "Lossless", "GPS Latitude": null, "GPS Longitude": null})j"},
        RecordCase{"picture.gif", R"j({"Resolution": "64x48", "Aspect Ratio": "4:3", "Bit Depth": null,
            "Color Space": null, "Compression": "Lossless", "GPS Latitude": null, "GPS Longitude": null})j"},
        RecordCase{"picture.webp", R"j({"Resolution": null, "Aspect Ratio": null, "Bit Depth": null,
            "Color Space": null, "Compression": null, "GPS Latitude": null, "GPS Longitude": null})j"},
        // A phone's HEIC and AVIF: the primary item's size, not the thumbnail's (320x240), and the
        // place from the Exif item; exiftool -n reads 51.1783 and -1.8266. The AVIF's primary track
        // states no depth or colour space, and the thumbnail's are not taken for them.
        RecordCase{"phone.heic", R"j({"Resolution": "4032x3024", "Aspect Ratio": "4:3", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": null, "GPS Latitude": 51.178300000000000,
            "GPS Longitude": -1.8266})j"},
        // Laid out as phones do: a grid of 48 tiles, which the library gives no size or depth.
        RecordCase{"phone_grid.heic", R"j({"Resolution": "4032x3024", "Aspect Ratio": "4:3", "Bit Depth": 8,
            "Color Space": "YUV", "Compression": null, "GPS Latitude": 51.1783, "GPS Longitude": -1.8266})j"},
        RecordCase{"phone.avif", R"j({"Resolution": "4032x3024", "Aspect Ratio": "4:3", "Bit Depth": null,
            "Color Space": null, "Compression": null, "GPS Latitude": 51.1783, "GPS Longitude": -1.8266})j"},
        // Alpha TIFFs whose directory follows the pixels, in both byte orders.
        RecordCase{"alpha_le.tif", R"j({"Resolution": "16x16", "Aspect Ratio": "1:1", "Bit Depth": 16,
            "Color Space": "RGB", "Compression": "Lossless", "GPS Latitude": null, "GPS Longitude": null})j"},
        RecordCase{"alpha_be.tif", R"j({"Resolution": "16x16", "Aspect Ratio": "1:1", "Bit Depth": 16,
            "Color Space": "RGB", "Compression": "Lossless", "GPS Latitude": null, "GPS Longitude": null})j"},
        RecordCase{"damaged.jpg", R"j({"Resolution": null, "Aspect Ratio": null, "Bit Depth": null,
            "Color Space": null, "Compression": null, "GPS Latitude": null, "GPS Longitude": null})j"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the dot of the file name is
        // replaced: "tone.flac" runs as "tone_flac". File names in the table must stay distinct
        // after that, or the suite is rejected for duplicate names.
        std::string n = info.param.file;
        for (char& ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

// One line per audio sample, written by the fixture script:
// file|BitRate|Mode|SamplingRate|Channel(s)|Duration.
struct MediainfoFacts {
    // All six stay text so that an empty field can mean that mediainfo states nothing for it; the
    // test decides which ones to turn into numbers.
    std::string file, bitrate, mode, sample_rate, channels, duration;
};

// Empty fields are kept, because their position tells what is missing. A file that cannot be
// opened simply gives an empty list, which the caller has to check for.
std::vector<MediainfoFacts> mediainfo_facts() {
    std::ifstream in(test::fixture("media/mediainfo_facts.txt"));
    std::vector<MediainfoFacts> out;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Each pass takes the text up to the next bar and goes on behind it. Two bars side by side
        // give an empty part.
        for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            parts.push_back(line.substr(start, bar - start));
        // The text behind the last bar is added after the loop, even when it is empty. A line that
        // ends in a bar, with no duration, therefore still has its six parts: five from the loop
        // and this one.
        parts.push_back(line.substr(start));
        // Lines with another number of fields, such as blank ones, are left out without an error.
        if (parts.size() == 6) out.push_back({parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]});
    }
    return out;
}

TEST(GetFileInfo, AudioAgreesWithWhatMediainfoStates) {
    const auto facts = mediainfo_facts();
    // Guards against a test that checks nothing: with a missing facts file the loop below would
    // have no rounds and pass.
    ASSERT_GE(facts.size(), 10u);
    for (const auto& f : facts) {
        SCOPED_TRACE(f.file);
        const auto r = get_file_info(sample(f.file));
        if (f.duration.empty()) { // no reader states a length, and the reading ends there
            EXPECT_TRUE(r["Length (min)"].is_null());
            EXPECT_TRUE(r["Channels"].is_null());
            continue;
        }
        // The bit rate in bits per second over 1000, unrounded: 320000 gives 320.0, 46448 gives 46.448.
        if (!f.bitrate.empty()) {
            EXPECT_EQ(r["Bitrate (kbps)"], std::stod(f.bitrate) / 1000.0);
        }
        if (!f.mode.empty()) {
            EXPECT_EQ(r["Mode"], f.mode);
        }
        // stod and stoi throw on empty text, so every line with a duration must also state its
        // sample rate and channels.
        EXPECT_EQ(r["Sample rate (Hz)"], std::stod(f.sample_rate));
        EXPECT_EQ(r["Channels"], std::stoi(f.channels));
    }
}

TEST(GetFileInfo, ExtensionsNameTheirClassInAnyLetterCase) {
    test::TempDir dir;
    // Each pair is a fixture and the name its copy gets. The content stays the same, so only the
    // spelling of the extension is tested; "scan.TIFF" tries the longer form as well as the
    // capitals.
    const std::pair<const char*, const char*> copies[] = {
        {"photo_gps.jpg", "DSC_0001.JPG"}, {"joint_stereo.mp3", "song.Mp3"}, {"clip.mkv", "film.MKV"},
        {"tone.m4a", "voice.M4A"},         {"picture.bmp", "scan.BMP"},      {"picture.tif", "scan.TIFF"}};
    for (const auto& [from, to] : copies)
        fs::copy_file(test::fixture(std::string("media/") + from), dir / to);
    // The camera file checks three stages of one reading: the extension kept in capitals, the size
    // from the image track and the place from the Exif entries. The other copies need one media
    // value each, enough to show that their class was found.
    const auto camera = get_file_info(common::to_utf8(dir / "DSC_0001.JPG"));
    EXPECT_EQ(camera["Extension"], ".JPG");
    EXPECT_EQ(camera["Resolution"], "192x108");
    EXPECT_DOUBLE_EQ(camera["GPS Latitude"].get<double>(), -48.858222222222224);
    EXPECT_EQ(get_file_info(common::to_utf8(dir / "song.Mp3"))["Mode"], "Joint stereo");
    EXPECT_EQ(get_file_info(common::to_utf8(dir / "film.MKV"))["Codec"], "AVC");
    EXPECT_EQ(get_file_info(common::to_utf8(dir / "voice.M4A"))["Sample rate (Hz)"], 22050.0);
    EXPECT_EQ(get_file_info(common::to_utf8(dir / "scan.BMP"))["Resolution"], "32x24");
    EXPECT_EQ(get_file_info(common::to_utf8(dir / "scan.TIFF"))["Resolution"], "32x24");
}

struct ClassCase {
    const char* extension;
    MediaClass media;
};
class ExtensionClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ExtensionClass, IgnoresLetterCase) {
    EXPECT_EQ(media_class(GetParam().extension), GetParam().media);
}

// The whole extension is compared, dot included: ".jpg.bak" begins like an image but belongs to no
// class, and neither does a lone dot or an empty text. The None rows matter as much as the others,
// since such files get only the basic keys.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionClass,
    ::testing::Values(ClassCase{".JPG", MediaClass::Image}, ClassCase{".Mp3", MediaClass::Audio},
                      ClassCase{".MP4", MediaClass::Video}, ClassCase{".opus", MediaClass::Audio},
                      ClassCase{".aac", MediaClass::Audio}, ClassCase{".WMA", MediaClass::Audio},
                      ClassCase{".aiff", MediaClass::Audio}, ClassCase{".aif", MediaClass::Audio},
                      ClassCase{".AIFC", MediaClass::Audio}, ClassCase{".webm", MediaClass::Video},
                      ClassCase{".m4v", MediaClass::Video}, ClassCase{".3GP", MediaClass::Video},
                      ClassCase{".ts", MediaClass::Video}, ClassCase{".mpg", MediaClass::Video},
                      ClassCase{".wmv", MediaClass::Video}, ClassCase{".tif", MediaClass::Image},
                      ClassCase{".HEIC", MediaClass::Image}, ClassCase{".heif", MediaClass::Image},
                      ClassCase{".txt", MediaClass::None}, ClassCase{"", MediaClass::None},
                      ClassCase{".", MediaClass::None}, ClassCase{".jpg.bak", MediaClass::None}),
    [](const auto& info) {
        // The prefix and the index make a valid, unique name even when no letter is left: the
        // empty extension becomes "x19" and the lone dot "x20". ".JPG" becomes "xJPG0".
        std::string n = "x";
        for (char ch : std::string(info.param.extension))
            if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
        return n + std::to_string(info.index);
    });

// The extension alone chooses the class and so the keys; the content only fills them. A PNG named
// as a song must not lend its picture size to the record, nor a FLAC named as a photo its audio
// values.
TEST(GetFileInfo, MediaWithTheWrongContentKeepsItsNullKeys) {
    test::TempDir dir;
    fs::copy_file(test::fixture("media/picture.png"), dir / "not-a-song.mp3");
    dir.write("not-a-film.avi", std::string(3000, 'v'));
    fs::copy_file(test::fixture("media/tone.flac"), dir / "not-a-photo.avif");
    for (const char* f : {"not-a-song.mp3", "not-a-film.avi", "not-a-photo.avif"}) {
        const auto r = get_file_info(common::to_utf8(dir / f));
        // Stops the test if the media keys are missing altogether, for then the loop below would
        // have nothing to check and would pass.
        ASSERT_GT(r.size(), BASIC.size()) << f;
        for (std::size_t i = BASIC.size(); i < r.size(); ++i)
            EXPECT_TRUE(r.at(keys_of(r)[i]).is_null()) << f;
    }
}

// --- the readers over reports ------------------------------------------------------------------

Record with_keys(std::initializer_list<const char*> keys) {
    Record r = Record::object();
    for (const char* k : keys)
        r[k] = nullptr;
    return r;
}

// The keys follow the order in which the values are read, so after an early stop the nulls stand
// together at the end.
Record audio_record() {
    return with_keys({"Length (min)", "Bitrate (kbps)", "Sample rate (Hz)", "Channels", "Mode", "Bit Depth"});
}

// A report track in short form. All values are text, as the media library states them, so numbers
// such as a duration in milliseconds still have to be parsed by the code under test.
media::MediaTrack track(const char* type, std::map<std::string, std::string> fields) {
    return media::MediaTrack{type, std::move(fields)};
}

TEST(ApplyAudioProperties, SetsTheValuesInOrderUntilOneIsMissing) {
    AudioFacts f;
    f.length_seconds = 7.5; // 0.125 minutes
    f.bitrate_bps = 320000;
    f.sample_rate = 44100;
    f.channels = 2;
    // Mode 4 is present but has no name, so "None" is written and the reading goes on to the bit
    // depth. This is the counterpart to the missing mode further down, which ends it.
    f.mpeg_channel_mode = 4;
    f.bits_per_sample = 16;
    Record r = audio_record();
    apply_audio_properties(f, r);
    // 7.5 seconds are 0.125 minutes, an exact half that goes to the even 0.12. The bit depth is
    // expected as text, "16", unlike the integer depth of an image.
    EXPECT_EQ(r, Json::parse(R"j({"Length (min)": 0.12, "Bitrate (kbps)": 320.0, "Sample rate (Hz)": 44100.0,
        "Channels": 2, "Mode": "None", "Bit Depth": "16"})j"));

    // Only the mode is removed; the 16 bits per sample are still in the facts. That their key
    // stays null shows that the reading stops at the first gap and does not merely skip it.
    f.mpeg_channel_mode.reset();
    r = audio_record();
    apply_audio_properties(f, r);
    EXPECT_TRUE(r["Mode"].is_null());
    EXPECT_TRUE(r["Bit Depth"].is_null()); // reading ended at the mode
    EXPECT_EQ(r["Channels"], 2);

    r = audio_record();
    // With the very first value missing nothing is written, so the record stays as it was made.
    apply_audio_properties(AudioFacts{}, r);
    EXPECT_EQ(r, audio_record());
}

// The tag reader and the library's tracks may state the same value differently. Length, sample
// rate and channels come from the tags when they are there, while the bit rate prefers the audio
// track, which is finer than whole kbps.
TEST(AudioFacts, TakeEachValueFromTheReaderThatStatesIt) {
    media::AudioProperties tags;
    tags.length_seconds = 60;
    tags.bitrate_kbps = 51; // the tag reader's whole kbps
    tags.sample_rate = 44100;
    tags.channels = 2;
    tags.mpeg_channel_mode = 0; // the header frame's plain stereo
    const std::vector<media::MediaTrack> tracks = {
        track("General", {{"BitRate", "99999"}}),
        track("Audio", {{"Format", "MPEG Audio"}, {"BitRate", "50453"}, {"Duration", "1000"}})};

    // The track's 50453 replaces the 51 kbps of the tags, and the General track's 99999 is ignored
    // because only an audio track counts. The track's duration of 1000 ms must not replace the 60
    // seconds. The last argument is the mode found in the audio frames, which overrides the
    // header's 0.
    AudioFacts f = audio_facts(tags, tracks, 1);
    EXPECT_EQ(f.bitrate_bps, 50453.0);
    EXPECT_EQ(f.mpeg_channel_mode, 1); // the audio frames' mode
    EXPECT_EQ(f.length_seconds, 60.0); // the tag reader's own values stay
    f = audio_facts(tags, {}, std::nullopt);
    EXPECT_EQ(f.bitrate_bps, 51000.0); // no track states a rate: the tag reader's
    EXPECT_EQ(f.mpeg_channel_mode, 0);
    tags.mpeg_channel_mode.reset();
    // The mode of the frames is used only where the tag reader states one too; passing 1 here must
    // not bring a mode into being.
    EXPECT_EQ(audio_facts(tags, tracks, 1).mpeg_channel_mode, std::nullopt); // no MPEG stream: no mode

    // A file the tag reader does not know: everything from the library's audio track.
    f = audio_facts(std::nullopt,
                    {track("Audio", {{"Format", "AAC"},
                                     {"Duration", "90000"},
                                     {"SamplingRate", "22050"},
                                     {"Channel(s)", "1"},
                                     {"BitRate", "32000"}})},
                    std::nullopt);
    // The facts are sent on through apply_audio_properties to check the units across both steps:
    // 90000 ms become 90 seconds and then 1.5 minutes, 32000 bits per second become 32.0 kbps. AAC
    // has no MPEG channel mode, so the reading ends at Mode.
    Record r = audio_record();
    apply_audio_properties(f, r);
    EXPECT_EQ(r, Json::parse(R"j({"Length (min)": 1.5, "Bitrate (kbps)": 32.0, "Sample rate (Hz)": 22050.0,
        "Channels": 1, "Mode": null, "Bit Depth": null})j"));
    r = audio_record();
    apply_audio_properties(audio_facts(std::nullopt, {}, std::nullopt), r);
    EXPECT_EQ(r, audio_record());
}

// The first six keys are filled from a video track and the last two from an audio track, so a
// record can lack one group and hold the other.
Record video_record() {
    return with_keys({"Length (min)", "Bitrate (kbps)", "Framerate", "Resolution", "Aspect Ratio", "Codec",
                      "Audio Codec", "Channels"});
}

// 1440 / 1080 * 1.333 is 1.7773, for which 16:9 is the closest small fraction; without the pixel
// ratio it would be 4:3. The length is that of the video track, 90000 ms, not the General track's
// 1000. Of the two audio tracks the last one stays, so AC-3 with 6 channels replaces AAC.
TEST(ApplyVideoTracks, AppliesThePixelAspectRatioAndLaterTracksOverwrite) {
    Record r = video_record();
    apply_video_tracks({track("General", {{"Duration", "1000"}}),
                        track("Video", {{"Width", "1440"},
                                        {"Height", "1080"},
                                        {"PixelAspectRatio", "1.333"},
                                        {"Duration", "90000"},
                                        {"BitRate", "5000000"},
                                        {"FrameRate", "29.970"},
                                        {"Format", "AVC"}}),
                        track("Audio", {{"Format", "AAC"}, {"Channel(s)", "2"}}),
                        track("Audio", {{"Format", "AC-3"}, {"Channel(s)", "6"}})},
                       r);
    EXPECT_EQ(r, Json::parse(R"j({"Length (min)": 1.5, "Bitrate (kbps)": 5000.0, "Framerate": 29.97,
        "Resolution": "1440x1080", "Aspect Ratio": "16:9", "Codec": "AVC", "Audio Codec": "AC-3", "Channels": 6})j"));
}

TEST(ApplyVideoTracks, AVideoTrackWithoutBitRateEndsTheReadingBeforeTheAudioTrack) {
    Record r = video_record();
    apply_video_tracks({track("Video", {{"Width", "1920"},
                                        {"Height", "1080"},
                                        {"Duration", "61000"},
                                        {"FrameRate", "25.000"},
                                        {"Format", "HEVC"}}),
                        track("Audio", {{"Format", "Opus"}, {"Channel(s)", "2"}})},
                       r);
    // Only the length is written, because the missing bit rate comes next. 61000 ms are 1.0167
    // minutes, rounded to 1.02. Frame rate, format and the whole audio track are there but no
    // longer reached.
    Record expected = video_record();
    expected["Length (min)"] = 1.02;
    EXPECT_EQ(r, expected);
}

// The codec is written before the channel count is looked up, so a gap there loses nothing already
// set. It also shows that an audio track is read without a video track before it.
TEST(ApplyVideoTracks, AnAudioTrackWithoutChannelsKeepsItsCodec) {
    Record r = video_record();
    apply_video_tracks({track("Audio", {{"Format", "MPEG Audio"}})}, r);
    EXPECT_EQ(r["Audio Codec"], "MPEG Audio");
    EXPECT_TRUE(r["Channels"].is_null());
}

TEST(ApplyImageTracks, ValuesAreAbsentWhereTheTrackHasNone) {
    Record r = with_keys({"Resolution", "Aspect Ratio", "Bit Depth", "Color Space", "Compression"});
    // The General track carries a size of its own, 5x5, which must not be taken for the picture's.
    apply_image_tracks(
        {track("General", {{"Width", "5"}, {"Height", "5"}}), track("Image", {{"Width", "1366"},
                                                                              {"Height", "768"},
                                                                              {"PixelAspectRatio", "2.0"},
                                                                              {"BitDepth", "8"},
                                                                              {"ColorSpace", "RGB"}})},
        r);
    // No pixel aspect ratio for images, and no compression mode in this track.
    EXPECT_EQ(r, Json::parse(R"j({"Resolution": "1366x768", "Aspect Ratio": "169:95", "Bit Depth": 8,
        "Color Space": "RGB", "Compression": null})j"));
    // The same record is used again, so this shows what a second reading does to old values: a
    // width of zero or a missing depth puts null over them, while the aspect ratio is left alone.
    apply_image_tracks({track("Image", {{"Width", "0"}, {"Height", "768"}, {"Compression_Mode", "Lossy"}})},
                       r);
    EXPECT_TRUE(r["Resolution"].is_null());
    EXPECT_EQ(r["Aspect Ratio"], "169:95"); // only set when both sides are non-zero
    EXPECT_TRUE(r["Bit Depth"].is_null());
    EXPECT_EQ(r["Compression"], "Lossy");
}

// The tracks marked with Default "No" are the secondary items. Their depths and colour space
// differ from the main picture's on purpose, so a value taken from the wrong track shows up in the
// record.
TEST(ApplyImageTracks, AHeifFileTakesItsPrimaryItemNeverItsThumbnailOrTiles) {
    const std::vector<media::MediaTrack> tracks = {
        track("General", {{"Format", "heic"}}),
        track("Image", {{"Width", "4032"}, {"Height", "3024"}, {"BitDepth", "8"}, {"ColorSpace", "YUV"}}),
        track("Image", {{"Width", "512"}, {"Height", "512"}, {"BitDepth", "10"}, {"Default", "No"}}),
        track("Image", {{"Width", "320"},
                        {"Height", "240"},
                        {"BitDepth", "10"},
                        {"ColorSpace", "RGB"},
                        {"Default", "No"}})};
    Record r = with_keys({"Resolution", "Aspect Ratio", "Bit Depth", "Color Space", "Compression"});
    apply_image_tracks(tracks, r);
    EXPECT_EQ(r, Json::parse(R"j({"Resolution": "4032x3024", "Aspect Ratio": "4:3", "Bit Depth": 8,
        "Color Space": "YUV", "Compression": null})j"));

    // The file's own size for its primary item wins over the library's.
    apply_image_tracks(tracks, r, PrimaryImage{3024, 4032, "", {}});
    // The two sides are swapped against the track's 4032x3024, so the result shows which source
    // was used. The aspect ratio has to follow the same source, or the record would contradict
    // itself.
    EXPECT_EQ(r["Resolution"], "3024x4032");
    EXPECT_EQ(r["Aspect Ratio"], "3:4");

    // The item the file names as primary, by its number: a grid, described by the library without
    // size or depth, takes those from the file and its first tile, never from the thumbnail.
    const std::vector<media::MediaTrack> grid = {track("Image", {{"ID", "1"}, {"Format", "Grid"}}),
                                                 track("Image", {{"ID", "2"},
                                                                 {"Width", "512"},
                                                                 {"Height", "512"},
                                                                 {"BitDepth", "8"},
                                                                 {"ColorSpace", "YUV"},
                                                                 {"Default", "No"}}),
                                                 track("Image", {{"ID", "9"},
                                                                 {"Width", "320"},
                                                                 {"Height", "240"},
                                                                 {"BitDepth", "10"},
                                                                 {"ColorSpace", "RGB"},
                                                                 {"Compression_Mode", "Lossy"},
                                                                 {"Default", "No"}})};
    // A fresh record keeps the values of the earlier calls from hiding a key that this reading
    // leaves out.
    r = with_keys({"Resolution", "Aspect Ratio", "Bit Depth", "Color Space", "Compression"});
    // Item 1 is the grid and items 2 and 3 are its tiles; tile 3 has no track, and the depth and
    // colour space come from tile 2. The tile's own 512x512 must not become the resolution, and
    // the thumbnail's "Lossy" must not fill the compression.
    apply_image_tracks(grid, r, PrimaryImage{4032, 3024, "1", {"2", "3"}});
    EXPECT_EQ(r, Json::parse(R"j({"Resolution": "4032x3024", "Aspect Ratio": "4:3", "Bit Depth": 8,
        "Color Space": "YUV", "Compression": null})j"));

    // Where the library marks no item, the file's own number for its primary item still tells it.
    const std::vector<media::MediaTrack> unmarked = {
        track("Image", {{"ID", "1"}, {"Width", "640"}, {"Height", "480"}, {"BitDepth", "8"}}),
        track("Image", {{"ID", "2"}, {"Width", "160"}, {"Height", "120"}, {"BitDepth", "10"}})};
    r = with_keys({"Resolution", "Aspect Ratio", "Bit Depth", "Color Space", "Compression"});
    // Sizes of zero mean that the file states none, so the size comes from the track with the
    // matching number, here 640x480.
    apply_image_tracks(unmarked, r, PrimaryImage{0, 0, "1", {}});
    EXPECT_EQ(r["Resolution"], "640x480");
    EXPECT_EQ(r["Bit Depth"], 8);

    // A primary item without a size anywhere: the largest item stands in, never the thumbnail.
    auto sizeless = tracks;
    // Index 1 is the primary image, since the General track stands at 0. The copy leaves the
    // tracks used above unchanged.
    sizeless[1].fields.erase("Width");
    sizeless[1].fields.erase("Height");
    r = with_keys({"Resolution", "Aspect Ratio", "Bit Depth", "Color Space", "Compression"});
    apply_image_tracks(sizeless, r);
    // Of the items that have a size, 512x512 is larger than the thumbnail's 320x240. Only the size
    // is borrowed: the depth is still the primary item's 8, not the 10 of the item standing in.
    EXPECT_EQ(r["Resolution"], "512x512");
    EXPECT_EQ(r["Bit Depth"], 8);
}

// --- GPS ---------------------------------------------------------------------------------------

using Rationals = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The group is part of what identifies an entry, because tag numbers repeat between Exif
// directories. Both helpers set it so that their entries count as GPS data.
media::ExifEntry ascii(std::uint16_t tag, std::string text) {
    media::ExifEntry e;
    e.group = "GPSInfo";
    e.tag = tag;
    e.type = media::ExifType::Ascii;
    e.bytes = std::move(text);
    return e;
}

// Each pair is a numerator and a denominator. The helper stores them as given, zero denominators
// and short lists included, so that the failing cases can be built with it.
media::ExifEntry rational(std::uint16_t tag, Rationals values) {
    media::ExifEntry e;
    e.group = "GPSInfo";
    e.tag = tag;
    e.type = media::ExifType::Rational;
    e.rationals = std::move(values);
    return e;
}

// Degrees, minutes and seconds as fractions; 296/10 stands for 29.6 seconds.
const Rationals PARIS_LAT = {{48, 1}, {51, 1}, {296, 10}};
const Rationals PARIS_LON = {{2, 1}, {17, 1}, {40, 1}};
// Minutes are sixtieths and seconds 3600ths of a degree: 48 + 0.85 + 0.00822 gives 48.85822. The
// expected value is computed here apart from the code under test.
const double LAT = 48 + 51 / 60.0 + 29.6 / 3600.0;
const double LON = 2 + 17 / 60.0 + 40 / 3600.0;

struct GpsCase {
    const char* label;
    std::string lat_ref;
    Rationals lat;
    std::string lon_ref;
    Rationals lon;
    // An empty optional means that the key has to stay null, not that its value is left unchecked.
    std::optional<double> want_lat, want_lon;
};
class ApplyGps : public ::testing::TestWithParam<GpsCase> {};

TEST_P(ApplyGps, SignsFollowTheReferencesAndFailuresLeaveKeysAbsent) {
    const auto& c = GetParam();
    Record r = with_keys({"GPS Latitude", "GPS Longitude"});
    // The tags are 1 for the latitude's reference, 2 for the latitude, 3 for the longitude's
    // reference and 4 for the longitude. References are text and coordinates are rationals.
    apply_gps(std::vector<media::ExifEntry>{ascii(1, c.lat_ref), rational(2, c.lat), ascii(3, c.lon_ref),
                                            rational(4, c.lon)},
              r);
    if (c.want_lat)
        EXPECT_DOUBLE_EQ(r["GPS Latitude"].get<double>(), *c.want_lat);
    else
        EXPECT_TRUE(r["GPS Latitude"].is_null());
    if (c.want_lon)
        EXPECT_DOUBLE_EQ(r["GPS Longitude"].get<double>(), *c.want_lon);
    else
        EXPECT_TRUE(r["GPS Longitude"].is_null());
}

// Only the minutes have a zero denominator, so the degrees before them must not be used alone.
const Rationals ZERO_DEN = {{48, 1}, {51, 0}, {296, 10}};
// Only an exact "N" or "E" keeps the sign; "n" and "North" negate like "S". A coordinate that
// cannot be computed is harmless where no sign change is due, and the other one is still set.
// Where it would have to be negated, the reading ends with both absent, even for a good latitude
// beside a bad western longitude. So neither value may be written before both signs are settled.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyGps,
    ::testing::Values(
        GpsCase{"NorthEast", "N", PARIS_LAT, "E", PARIS_LON, LAT, LON},
        GpsCase{"SouthWest", "S", PARIS_LAT, "W", PARIS_LON, -LAT, -LON},
        GpsCase{"LowerCaseNNegates", "n", PARIS_LAT, "E", PARIS_LON, -LAT, LON},
        GpsCase{"OtherTextNegates", "North", PARIS_LAT, "e", PARIS_LON, -LAT, -LON},
        GpsCase{"ZeroDenominatorNorth", "N", ZERO_DEN, "W", PARIS_LON, std::nullopt, -LON},
        GpsCase{"ZeroDenominatorSouth", "S", ZERO_DEN, "E", PARIS_LON, std::nullopt, std::nullopt},
        GpsCase{"LongitudeZeroDenominatorEast", "S", PARIS_LAT, "E", ZERO_DEN, -LAT, std::nullopt},
        GpsCase{"LongitudeZeroDenominatorWest", "N", PARIS_LAT, "W", ZERO_DEN, std::nullopt, std::nullopt},
        GpsCase{"TwoRationalsNorth", "N", {{48, 1}, {51, 1}}, "E", PARIS_LON, std::nullopt, LON},
        GpsCase{"EmptyReference", "", PARIS_LAT, "E", PARIS_LON, std::nullopt, std::nullopt},
        GpsCase{"EmptyCoordinate", "N", {}, "E", PARIS_LON, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ApplyGps, NeedsAllFourTagsOfTheGpsDirectory) {
    Record r = with_keys({"GPS Latitude", "GPS Longitude"});
    // The entry has the right number and good values but belongs to another directory. It must
    // count as missing, and then the complete latitude is not written either.
    auto lon_in_wrong_group = rational(4, PARIS_LON);
    lon_in_wrong_group.group = "Photo";
    apply_gps(std::vector<media::ExifEntry>{ascii(1, "N"), rational(2, PARIS_LAT), ascii(3, "E"),
                                            lon_in_wrong_group},
              r);
    EXPECT_TRUE(r["GPS Latitude"].is_null());
    EXPECT_TRUE(r["GPS Longitude"].is_null());
    // No Exif data at all is an accepted input and leaves the record as it is.
    apply_gps(std::nullopt, r);
    EXPECT_TRUE(r["GPS Latitude"].is_null());
}

TEST(ConvertToDegrees, NeedsThreeRationalsWithNonZeroDenominators) {
    // The result is an optional and has a value here. The tolerance covers the six decimals of the
    // literal, which is cut from 48.8582222.
    EXPECT_NEAR(*convert_to_degrees(rational(2, PARIS_LAT)), 48.858222, 1e-6);
    EXPECT_FALSE(convert_to_degrees(rational(2, {{48, 1}, {51, 1}, {296, 0}})));
    EXPECT_FALSE(convert_to_degrees(rational(2, {{48, 1}})));
    // The text reads like a coordinate, but an entry of text type holds no rationals and is not
    // parsed.
    EXPECT_FALSE(convert_to_degrees(ascii(2, "48 51 29.6")));
}

TEST(GetTag, FindsATagOrNothing) {
    const std::vector<media::ExifEntry> gps = {ascii(1, "N"), rational(2, PARIS_LAT)};
    // The addresses are compared: the result points into the list passed in and not to a copy, so
    // it is valid only as long as that list lives unchanged. A tag that is not there gives a null
    // pointer, which callers must check before use.
    EXPECT_EQ(get_tag(gps, 2), &gps[1]);
    EXPECT_EQ(get_tag(gps, 4), nullptr);
}

} // namespace
} // namespace tessaly::sorting
