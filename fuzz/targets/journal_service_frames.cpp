#include <vector>

#include "back_function/journal/usn_format.hpp"
#include "fuzz/targets.hpp"
#include "platform/linux/journal_protocol.hpp"

namespace tessaly::fuzz {

// What a journal service could send a client, cut into frames at odd places and decoded; the
// records of a frame the decoder accepts must read back as the client's readers read them.
void journal_service_frames(const std::uint8_t* data, std::size_t size) {
    namespace proto = platform::journal_protocol;
    if (size == 0) return;
    proto::FrameReader reader(1u << 20);
    const std::size_t piece = 1 + data[0] % 64; // the first byte says how the stream is cut
    ++data;
    --size;
    for (std::size_t i = 0; i < size && !reader.failed(); i += piece) {
        reader.feed(std::as_bytes(std::span(data + i, std::min(piece, size - i))));
        while (auto frame = reader.next()) {
            auto decoded = proto::decode_service_frame(std::move(*frame));
            auto* message = std::get_if<proto::ServiceMessage>(&decoded);
            auto* records = message ? std::get_if<proto::Records>(message) : nullptr;
            if (!records) continue;
            std::vector<std::byte> buffer(8);
            const auto* bytes = reinterpret_cast<const std::byte*>(records->records.data());
            buffer.insert(buffer.end(), bytes, bytes + records->records.size());
            for (std::size_t offset = 8; offset < buffer.size();) {
                const auto [record, length] = journal::parse_usn_record(buffer, offset);
                if (!record || length == 0) __builtin_trap(); // accepted records must parse
                offset += length;
            }
        }
    }
}

} // namespace tessaly::fuzz
