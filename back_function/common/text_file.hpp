#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::common {

// Settings and stores are small; a bigger file is a mistake or an attack, never something to load.
inline constexpr std::uint64_t MAX_TEXT_FILE_BYTES = std::uint64_t{64} << 20;

struct TextFile {
    bool exists = false;             // something (of any kind) is at the path
    std::optional<std::string> text; // the whole content without a UTF-8 byte-order mark; absent on failure
    std::string error;               // why there is no text, naming the file; empty when there is
};

// Reads a whole text file: only a regular file of at most `max_bytes`, never blocking on a FIFO
// or a device. A leading UTF-8 byte-order mark is dropped. Nothing at the path is no error.
TextFile read_text_file(const std::string& path, std::uint64_t max_bytes = MAX_TEXT_FILE_BYTES);

} // namespace tessaly::common
