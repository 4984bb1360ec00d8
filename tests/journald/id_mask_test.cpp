/*
 * Checks the numbers clients get in place of file ids: the hash against a published vector, then
 * the mapping for stability, distinctness and dependence on the key.
 */
#include <set>

#include <gtest/gtest.h>

#include "journald/id_mask.hpp"

namespace tessaly::journald {
namespace {

TEST(IdMask, IsSipHash24) {
    // The reference vector of the SipHash paper: key 00..0f, message 00..0e.
    const std::array<std::uint64_t, 2> key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
    unsigned char message[15];
    for (int i = 0; i < 15; ++i)
        message[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(IdMask::siphash24(key, message, sizeof message), 0xa129ca6149be45e5ull);
    // Holds the message's first eight bytes, 00 to 07, in little-endian order, so both overloads
    // must agree.
    const std::uint64_t word = 0x0706050403020100ull;
    EXPECT_EQ(IdMask::siphash24(key, word), IdMask::siphash24(key, message, 8));
}

TEST(IdMask, ClientsGetNumbersThatKeepTheirIdentityButNotTheirOrder) {
    const IdMask first, second;
    EXPECT_EQ(first(0), 0u);
    std::set<std::uint64_t> seen;
    for (std::uint64_t id = 1; id <= 1000; ++id) {
        EXPECT_EQ(first(id), first(id));
        EXPECT_NE(first(id), 0u);
        seen.insert(first(id));
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_NE(first(1), second(1)); // another client, another key
    // Equal steps here would mean a mere offset, leaving the order of ids visible.
    EXPECT_NE(first(2) - first(1), first(3) - first(2));
}

} // namespace
} // namespace tessaly::journald
