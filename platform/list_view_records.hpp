#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaly::platform {

// The byte layouts the shell's list view expects in its own address space. They are plain
// functions of their inputs so that both word sizes can be checked on any system.

inline constexpr std::size_t REMOTE_TEXT_BYTES = 512; // 256 UTF-16 code units with the final zero
inline constexpr std::uint32_t REMOTE_TEXT_CHARS = REMOTE_TEXT_BYTES / 2;
inline constexpr std::size_t LVITEMW_BYTES_64 = 64;
inline constexpr std::size_t LVITEMW_BYTES_32 = 32;

namespace detail {
inline void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_u64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
} // namespace detail

// The leading part of LVITEMW asking for an item's text (mask LVIF_TEXT), little-endian, every
// byte not named zero. The layout follows the word size of the calling process.
inline std::vector<std::uint8_t> text_item_record(std::uint32_t item_index, std::uint64_t text_address,
                                                  bool word64) {
    constexpr std::uint32_t TEXT_MASK = 1; // LVIF_TEXT
    std::vector<std::uint8_t> record(word64 ? LVITEMW_BYTES_64 : LVITEMW_BYTES_32, 0);
    detail::put_u32(record, 0, TEXT_MASK);
    detail::put_u32(record, 4, item_index);
    if (word64) {
        detail::put_u64(record, 24, text_address); // pszText after 4 bytes of padding
        detail::put_u32(record, 32, REMOTE_TEXT_CHARS);
    } else {
        detail::put_u32(record, 20, static_cast<std::uint32_t>(text_address));
        detail::put_u32(record, 24, REMOTE_TEXT_CHARS);
    }
    return record;
}

// The second parameter of LVM_SETITEMPOSITION: x in the low 16 bits, y in the 16 above,
// each cut to 16 bits in two's complement.
inline std::uint32_t position_word(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFFu);
}

// The POINT of LVM_SETITEMPOSITION32: x then y, signed 32-bit little-endian.
inline std::array<std::uint8_t, 8> point_record(int x, int y) {
    std::array<std::uint8_t, 8> out{};
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i));
        out[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(y) >> (8 * i));
    }
    return out;
}

} // namespace tessaly::platform
