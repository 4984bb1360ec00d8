#include "back_function/media/mpeg_frames.hpp"

#include <gtest/gtest.h>

#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::media {
namespace {

// One MPEG-1 layer III frame of 128 kbps at 44.1 kHz (417 bytes, no padding) in channel mode
// `mode`; `body` starts its data, the rest is zeros.
std::string frame(int mode, const std::string& body = {}) {
    std::string f(417, '\0');
    f[0] = '\xFF';
    f[1] = '\xFB';
    f[2] = '\x90';
    f[3] = static_cast<char>(mode << 6);
    f.replace(4 + 32, body.size(), body);
    return f;
}

std::string frames(std::initializer_list<int> modes) {
    std::string out;
    for (int m : modes)
        out += frame(m);
    return out;
}

// An ID3v2.3 tag of `size` bytes of content.
std::string id3(std::size_t size) {
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += '\0';
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((size >> shift) & 0x7F);
    return tag + std::string(size, 'T');
}

struct ModeCase {
    const char* label;
    std::string bytes;
    std::optional<int> mode;
};
class FramesMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FramesMode, IsTheModeOfMostAudioFrames) {
    EXPECT_EQ(mpeg_frames_channel_mode(GetParam().bytes), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramesMode,
    ::testing::Values(
        // ffmpeg's output: a plain-stereo Info frame in front of joint-stereo audio.
        ModeCase{"InfoFrameIsSkipped", frame(0, "Info") + frames({1, 1, 1}), 1},
        ModeCase{"XingFrameIsSkipped", id3(300) + frame(0, "Xing") + frames({1, 1}), 1},
        ModeCase{"NoHeaderFrame", frames({0, 0, 0}), 0}, ModeCase{"MajorityWins", frames({1, 0, 1, 1, 0}), 1},
        ModeCase{"MonoAfterJunk", std::string(100, '\x11') + frames({3, 3}), 3},
        ModeCase{"DualChannel", frames({2, 2}), 2},
        // A lone sync word inside junk is no frame: the next frame must follow at its length.
        ModeCase{"LoneFrameIsNoStream", std::string(10, 'x') + frame(1) + std::string(500, 'y'),
                 std::nullopt},
        ModeCase{"NoFrames", std::string(5000, '\0'), std::nullopt},
        ModeCase{"OnlyATag", id3(50), std::nullopt}, ModeCase{"Empty", std::string(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ReadMpegChannelMode, SkipsALargeTagByItsSizeAndReadsTheFrames) {
    test::TempDir dir;
    const auto path = dir.write("song.mp3", id3(600 * 1024) + frame(0, "Info") + frames({1, 1, 1}));
    EXPECT_EQ(read_mpeg_channel_mode(common::to_utf8(path)), 1);
    EXPECT_EQ(read_mpeg_channel_mode(common::to_utf8(dir / "missing.mp3")), std::nullopt);
}

} // namespace
} // namespace tessaly::media
