/*
 * Computes SipHash-2-4 under a key drawn at random for each default-built mask. Both forms drive
 * the same state: the key sets it up, each word is mixed in with two rounds, a last word carries
 * the length, and four more rounds give the result. On a little-endian machine the word form
 * equals the byte form over the same eight bytes.
 */
#include "journald/id_mask.hpp"

#include <cstring>
#include <random>

namespace tessaly::journald {

namespace {

// `b` must be from 1 to 63; with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct State {
    std::uint64_t v0, v1, v2, v3;
    explicit State(const std::array<std::uint64_t, 2>& k)
        : v0(k[0] ^ 0x736f6d6570736575ull), v1(k[1] ^ 0x646f72616e646f6dull),
          v2(k[0] ^ 0x6c7967656e657261ull), v3(k[1] ^ 0x7465646279746573ull) {}
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    std::uint64_t finish() {
        v2 ^= 0xff;
        for (int i = 0; i < 4; ++i)
            round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

} // namespace

IdMask::IdMask() {
    std::random_device system_random; // the kernel's random source
    for (auto& k : key_)
        k = (std::uint64_t(system_random()) << 32) ^ system_random();
}

std::uint64_t IdMask::siphash24(const std::array<std::uint64_t, 2>& key, std::uint64_t word) {
    State s(key);
    s.compress(word);
    // The closing word for an input of 8 bytes: the length in the top byte and no bytes left over.
    s.compress(std::uint64_t(8) << 56);
    return s.finish();
}

std::uint64_t IdMask::siphash24(const std::array<std::uint64_t, 2>& key, const unsigned char* data,
                                std::size_t size) {
    State s(key);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, data + i, 8);
        s.compress(m);
    }
    // The length modulo 256 goes in the top byte and the 0 to 7 leftover bytes below it. For 10
    // bytes, one full word is mixed in first, then 10 << 56 | data[8] | data[9] << 8.
    std::uint64_t last = std::uint64_t(size & 0xff) << 56;
    for (std::size_t k = 0; i + k < size; ++k)
        last |= std::uint64_t(data[i + k]) << (8 * k);
    s.compress(last);
    return s.finish();
}

} // namespace tessaly::journald
