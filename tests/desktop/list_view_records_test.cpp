/*
 * Checks the exact bytes of the records built for a Windows list view: the text item in its 64-bit
 * and 32-bit layouts, the packed position word and the point. The item tests read each field at
 * its fixed offset and then require zero everywhere else.
 */
#include "platform/list_view_records.hpp"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

// Built byte by byte, so the host's byte order does not matter. The top byte is widened first,
// because 0x80 or more shifted by 24 would not fit an int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Every byte outside the named fields must be zero, or the shell reads garbage as flags.
void expect_zero_except(const std::vector<std::uint8_t>& b,
                        std::initializer_list<std::pair<std::size_t, std::size_t>> fields) {
    for (std::size_t i = 0; i < b.size(); ++i) {
        bool named = false;
        for (const auto& [at, size] : fields)
            named = named || (i >= at && i < at + size);
        if (!named) {
            EXPECT_EQ(b[i], 0) << "byte " << i;
        }
    }
}

TEST(TextItemRecord, SixtyFourBitLayout) {
    const auto b = text_item_record(7, 0x0000123456789ABCull, true);
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(u32_at(b, 0), 1u); // LVIF_TEXT
    EXPECT_EQ(u32_at(b, 4), 7u); // iItem
    // The address is stored low half first. It starts at 24, not 20, because a 64-bit pointer is
    // aligned to 8 bytes.
    EXPECT_EQ(u32_at(b, 24), 0x56789ABCu);
    EXPECT_EQ(u32_at(b, 28), 0x00001234u);
    EXPECT_EQ(u32_at(b, 32), 256u); // cchTextMax
    expect_zero_except(b, {{0, 4}, {4, 4}, {24, 8}, {32, 4}});
}

TEST(TextItemRecord, ThirtyTwoBitLayout) {
    const auto b = text_item_record(300, 0x00ABCDEFull, false);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(u32_at(b, 0), 1u);
    EXPECT_EQ(u32_at(b, 4), 300u);
    EXPECT_EQ(u32_at(b, 20), 0x00ABCDEFu);
    EXPECT_EQ(u32_at(b, 24), 256u);
    expect_zero_except(b, {{0, 4}, {4, 4}, {20, 4}, {24, 4}});
}

TEST(PositionWord, PacksBothCoordinatesCutTo16Bits) {
    struct {
        int x, y;
        // y fills the upper half: 200 * 65536 + 100 = 13107300. 70000 is cut to 4464.
        std::uint32_t word;
    } cases[] = {{100, 0, 100u},
                 {100, 200, 13107300u},
                 {-1, 0, 0x0000FFFFu},
                 {0, -2, 0xFFFE0000u},
                 {70000, 5, (70000u & 0xFFFFu) | 5u << 16}};
    for (const auto& c : cases)
        EXPECT_EQ(position_word(c.x, c.y), c.word) << c.x << "," << c.y;
}

TEST(PointRecord, IsXThenYAsSigned32BitLittleEndian) {
    // -2 is FFFFFFFE and 70000 is 00011170, uncut here, each with its lowest byte first.
    const std::array<std::uint8_t, 8> expected{0xFE, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00};
    EXPECT_EQ(point_record(-2, 70000), expected);
}

} // namespace
} // namespace tessaly::platform
