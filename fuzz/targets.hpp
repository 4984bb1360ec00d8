#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly::fuzz {

// One fuzz input through one reader of outside data. Each must return without crashing,
// hanging or touching memory it does not own, whatever the bytes.
using Target = void (*)(const std::uint8_t* data, std::size_t size);

void usn_read_buffer(const std::uint8_t* data, std::size_t size);
void fanotify_events(const std::uint8_t* data, std::size_t size);
void json_files(const std::uint8_t* data, std::size_t size);
void file_info(const std::uint8_t* data, std::size_t size);
void journal_service_frames(const std::uint8_t* data, std::size_t size);
void journal_client_frames(const std::uint8_t* data, std::size_t size);
void heif_items(const std::uint8_t* data, std::size_t size);

// The target of a given name, or null.
Target target_named(std::string_view name);

} // namespace tessaly::fuzz
