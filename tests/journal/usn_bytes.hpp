#pragma once

// Writes change-journal read buffers byte by byte, so tests state journal sequences as data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::test {

struct UsnRec {
    std::uint64_t file_ref = 0;
    std::uint64_t parent_ref = 0;
    std::uint32_t reason = 0;
    std::u16string name;
    std::uint64_t timestamp = 133'000'000'000'000'000ull; // a FILETIME in 2022
    std::uint32_t attributes = 0x20;
    std::uint64_t usn = 0;
    // Damage and oddities for the parser's edge cases.
    std::optional<std::uint32_t> record_length = std::nullopt; // default: the real length rounded up to 8
    std::optional<std::uint16_t> name_length = std::nullopt;   // default: 2 * name.size()
    std::size_t name_gap = 0;                                  // bytes between the fixed part and the name
    bool odd_trailing_byte = false;                            // one more name byte than the units
};

class UsnBuffer {
public:
    explicit UsnBuffer(std::uint64_t next_usn = 4096) { put64(next_usn); }

    UsnBuffer& add(const UsnRec& r) {
        const std::size_t start = bytes_.size();
        const std::size_t name_bytes = 2 * r.name.size() + (r.odd_trailing_byte ? 1 : 0);
        std::size_t length = 60 + r.name_gap + name_bytes;
        length = (length + 7) / 8 * 8;
        put32(r.record_length ? *r.record_length : static_cast<std::uint32_t>(length));
        put16(2); // major version
        put16(0);
        put64(r.file_ref);
        put64(r.parent_ref);
        put64(r.usn);
        put64(r.timestamp);
        put32(r.reason);
        put32(0); // source info
        put32(0); // security id
        put32(r.attributes);
        put16(r.name_length ? *r.name_length : static_cast<std::uint16_t>(name_bytes));
        put16(static_cast<std::uint16_t>(60 + r.name_gap));
        bytes_.resize(bytes_.size() + r.name_gap);
        for (char16_t u : r.name)
            put16(u);
        if (r.odd_trailing_byte) bytes_.push_back(std::byte{0x41});
        bytes_.resize(start + length);
        return *this;
    }

    // Cuts the meaningful bytes short, as a read that returned fewer bytes.
    UsnBuffer& truncate(std::size_t size) {
        bytes_.resize(size);
        return *this;
    }

    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    void put(const void* p, std::size_t n) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, p, n);
    }
    void put16(std::uint16_t v) { put(&v, 2); }
    void put32(std::uint32_t v) { put(&v, 4); }
    void put64(std::uint64_t v) { put(&v, 8); }

    std::vector<std::byte> bytes_;
};

// A FILETIME for Unix seconds.
inline std::uint64_t filetime(double unix_seconds) {
    return static_cast<std::uint64_t>((unix_seconds + 11644473600.0) * 10'000'000.0);
}

} // namespace tessaly::test
