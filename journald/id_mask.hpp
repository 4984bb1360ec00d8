#pragma once

#include <array>
#include <cstdint>

namespace tessaly::journald {

// Gives each client its own file reference numbers: the service's are handed out in order, so
// the gaps between two numbers a client sees would count the files of others. A keyed
// pseudo-random function (SipHash-2-4, a fresh key per client) maps them to numbers that tell
// nothing, with no table to keep. 0 stays 0 ("no number").
class IdMask {
public:
    IdMask(); // a random key
    explicit IdMask(const std::array<std::uint64_t, 2>& key) : key_(key) {}

    std::uint64_t operator()(std::uint64_t id) const { return id == 0 ? 0 : siphash24(key_, id) | 1; }

    // SipHash-2-4 of one little-endian 64-bit word.
    static std::uint64_t siphash24(const std::array<std::uint64_t, 2>& key, std::uint64_t word);
    // SipHash-2-4 of a byte string, for checking against the reference vectors.
    static std::uint64_t siphash24(const std::array<std::uint64_t, 2>& key, const unsigned char* data,
                                   std::size_t size);

private:
    std::array<std::uint64_t, 2> key_;
};

} // namespace tessaly::journald
