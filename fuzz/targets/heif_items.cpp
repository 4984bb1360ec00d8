#include <string>

#include "back_function/media/heif_items.hpp"
#include "fuzz/targets.hpp"

namespace tessaly::fuzz {

// The bytes as a whole HEIF file, read through the item reader's bounded reads.
void heif_items(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    (void)media::parse_heif(file.size(), [&](std::uint64_t offset, std::size_t n, std::string& out) {
        if (offset > file.size() || n > file.size() - offset) return false;
        out.assign(file, static_cast<std::size_t>(offset), n);
        return true;
    });
}

} // namespace tessaly::fuzz
