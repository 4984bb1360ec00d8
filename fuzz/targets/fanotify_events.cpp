#include <vector>

#include "back_function/journal/usn_format.hpp"
#include "fuzz/targets.hpp"
#include "platform/linux/fanotify_records.hpp"

namespace tessaly::fuzz {

// Kernel event bytes into journal records, and the records back through the parser, with an
// output buffer small enough that the translation must stop and resume.
void fanotify_events(const std::uint8_t* data, std::size_t size) {
    platform::linux_journal::HandleTable handles(4);
    std::uint64_t next_usn = 1;
    std::span<const std::byte> events(reinterpret_cast<const std::byte*>(data), size);
    std::vector<std::byte> out(1024);
    for (int round = 0; round < 64 && !events.empty(); ++round) {
        const auto t = platform::linux_journal::translate_fanotify_events(events, handles, next_usn,
                                                                          132000000000000000ull, out);
        std::size_t offset = 0;
        const std::span<const std::byte> records(out.data(), t.written);
        while (offset < records.size()) {
            const auto [record, length] = journal::parse_usn_record(records, offset);
            if (!record || length == 0) __builtin_trap(); // our own records must always read back
            offset += length;
        }
        if (t.consumed == 0) break;
        events = events.subspan(t.consumed);
    }
}

} // namespace tessaly::fuzz
