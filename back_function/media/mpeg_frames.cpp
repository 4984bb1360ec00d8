/*
 * Finds the channel mode that most of the first frames of an MPEG audio stream carry. The file
 * version seeks past leading ID3v2 tags, loads a bounded block from there and passes it to the
 * in-memory version. That one skips tags in its own buffer, looks for a header whose length leads
 * to a matching second header, then steps from frame to frame counting modes. Parsing a header
 * thus does two jobs: it rejects false positions and gives the distance to the next one.
 */
#include "back_function/media/mpeg_frames.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "back_function/common/paths.hpp"
#include "platform/regular_file.hpp"

namespace tessaly::media {
namespace {

struct FrameHeader {
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;   // 1, 2 or 3
    int sample_rate = 0;
    // The top two bits of the fourth header byte, so 0 to 3, which lets it index the four counters
    // directly.
    int mode = 0;
    // The whole frame in bytes, header included, so adding it to a frame's position gives the next
    // header's position.
    std::size_t length = 0;
};

constexpr std::size_t ID3_HEADER = 10;
// A VBR header frame does not use up one of these.
constexpr std::size_t FRAMES_TALLIED = 64;
constexpr std::size_t SYNC_SEARCH = 64 * 1024; // junk allowed before the first frame

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

std::optional<FrameHeader> header_at(std::string_view bytes, std::size_t pos) {
    if (pos + 4 > bytes.size()) return std::nullopt;
    const std::uint8_t b1 = byte_at(bytes, pos + 1), b2 = byte_at(bytes, pos + 2);
    if (byte_at(bytes, pos) != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
    const int version = (b1 >> 3) & 3;
    const int layer_bits = (b1 >> 1) & 3;
    const int bitrate_index = b2 >> 4;
    const int rate_index = (b2 >> 2) & 3;
    // Reserved values, and free-format frames, whose length the header does not tell.
    if (version == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
        return std::nullopt;
    static constexpr int BITRATES[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2/2.5 layers II, III
    };
    static constexpr int RATES[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    FrameHeader h;
    h.version = version;
    h.layer = 4 - layer_bits;
    h.sample_rate = RATES[version][rate_index];
    h.mode = byte_at(bytes, pos + 3) >> 6;
    const int table = version == 3 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    const std::size_t bitrate = static_cast<std::size_t>(BITRATES[table][bitrate_index]) * 1000;
    const std::size_t padding = (b2 >> 1) & 1;
    const auto rate = static_cast<std::size_t>(h.sample_rate);
    if (h.layer == 1)
        h.length = (12 * bitrate / rate + padding) * 4;
    else if (h.layer == 3 && version != 3)
        h.length = 72 * bitrate / rate + padding;
    else
        h.length = 144 * bitrate / rate + padding;
    return h;
}

// Bitrate, padding and mode are left out because they may change from frame to frame within one
// stream.
bool same_stream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate;
}

// A frame whose data holds the VBR header of an encoder instead of sound.
bool is_vbr_header_frame(std::string_view bytes, std::size_t pos, std::size_t length) {
    const std::string_view frame = bytes.substr(pos, std::min<std::size_t>(length, 4 + 32 + 8));
    for (const char* tag : {"Xing", "Info", "VBRI"})
        if (frame.find(tag) != std::string_view::npos) return true;
    return false;
}

// The size of the ID3v2 tag at the start of `bytes`, header and footer included; 0 without one.
std::size_t id3v2_size(std::string_view bytes) {
    if (bytes.size() < ID3_HEADER || bytes.substr(0, 3) != "ID3") return 0;
    std::size_t size = 0;
    // Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag takes 267 bytes,
    // or 277 with a footer.
    for (std::size_t i = 6; i < 10; ++i) {
        if (byte_at(bytes, i) & 0x80) return 0; // not a synchsafe size: no tag
        size = (size << 7) | byte_at(bytes, i);
    }
    const bool footer = (byte_at(bytes, 5) & 0x10) != 0;
    return ID3_HEADER + size + (footer ? ID3_HEADER : 0);
}

} // namespace

std::optional<int> mpeg_frames_channel_mode(std::string_view bytes) {
    std::size_t start = 0;
    // Several tags may follow one another. Each found tag moves start by at least 10 bytes, so the
    // loop ends, and the check below keeps substr within the buffer.
    while (const std::size_t tag = id3v2_size(bytes.substr(start))) {
        start += tag;
        if (start >= bytes.size()) return std::nullopt;
    }

    // The first frame is one whose length leads to another frame of the same stream.
    std::optional<FrameHeader> first;
    std::size_t pos = start;
    const std::size_t search_end = std::min(bytes.size(), start + SYNC_SEARCH);
    for (; pos < search_end; ++pos) {
        first = header_at(bytes, pos);
        if (!first) continue;
        const auto next = header_at(bytes, pos + first->length);
        if (next && same_stream(*first, *next)) break;
        // Without this a rejected candidate from the last position would pass for a found frame
        // after the loop.
        first.reset();
    }
    if (!first) return std::nullopt;

    std::array<std::size_t, 4> counts{};
    std::size_t tallied = 0;
    bool at_first = true;
    // Stops at the first break in the chain, with no new search, and leaves out a frame cut off by
    // the end of the buffer.
    while (tallied < FRAMES_TALLIED) {
        const auto h = header_at(bytes, pos);
        if (!h || !same_stream(*first, *h) || pos + h->length > bytes.size()) break;
        if (!(at_first && is_vbr_header_frame(bytes, pos, h->length))) {
            ++counts[static_cast<std::size_t>(h->mode)];
            ++tallied;
        }
        at_first = false;
        pos += h->length;
    }
    // Happens when the only complete frame was the VBR header.
    if (tallied == 0) return std::nullopt;
    std::size_t best = 0;
    // The strict comparison gives a tie to the lower code.
    for (std::size_t m = 1; m < counts.size(); ++m)
        if (counts[m] > counts[best]) best = m;
    return static_cast<int>(best);
}

std::optional<int> read_mpeg_channel_mode(const std::string& path) {
    try {
        auto file = platform::ReadOnlyFile::open(common::to_path(path));
        if (!file) return std::nullopt;
        // Tags in front may be large (cover pictures): they are skipped by seeking, not read.
        std::uint64_t offset = 0;
        std::string head(ID3_HEADER, '\0');
        for (;;) {
            if (!file->seek(offset)) return std::nullopt;
            const auto got = file->read(head.data(), head.size());
            if (!got) return std::nullopt;
            // A read shorter than a tag header yields 0, which ends the loop at the end of a short
            // file.
            const std::size_t tag = id3v2_size(std::string_view(head.data(), *got));
            if (tag == 0) break;
            offset += tag;
        }
        // Enough for the longest walk: 64 KiB of junk plus 65 frames of at most 2881 bytes makes
        // 252801, below 262144.
        constexpr std::size_t WANTED = 256 * 1024;
        std::string bytes(WANTED, '\0');
        if (!file->seek(offset)) return std::nullopt;
        std::size_t have = 0;
        // One read may return less than asked, so it repeats until the buffer is full or a read
        // gives 0 bytes.
        while (have < WANTED) {
            const auto got = file->read(bytes.data() + have, WANTED - have);
            if (!got) return std::nullopt;
            if (*got == 0) break;
            have += *got;
        }
        bytes.resize(have);
        return mpeg_frames_channel_mode(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace tessaly::media
