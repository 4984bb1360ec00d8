#include <cstring>
#include <vector>

#include "back_function/journal/usn_format.hpp"
#include "fuzz/targets.hpp"

namespace tessaly::fuzz {

// A whole read buffer as the reader walks it: the next USN in the first 8 bytes, then records
// one after another, each step by its own RecordLength.
void usn_read_buffer(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::byte> buffer(reinterpret_cast<const std::byte*>(data),
                                        reinterpret_cast<const std::byte*>(data) + size);
    const std::span<const std::byte> bytes(buffer);
    std::size_t offset = 8;
    while (offset < bytes.size()) {
        const auto [record, length] = journal::parse_usn_record(bytes, offset);
        if (!record || length == 0) break;
        (void)journal::get_usn_reasons(record->reason);
        offset += length;
    }
}

} // namespace tessaly::fuzz
