#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace tessaly::vips {

// The lower-case hexadecimal SHA-256 digest of a file's whole content, read in pieces so that
// memory stays flat whatever the file's size. Gives std::nullopt when `stop` is requested
// before the end; throws std::system_error when the file cannot be opened or read.
std::optional<std::string> sha256_file(const std::filesystem::path& path, std::stop_token stop = {});

} // namespace tessaly::vips
