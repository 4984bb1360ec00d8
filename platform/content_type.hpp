#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly::platform {

// The media type of a file judged from its first bytes, not its name ("application/pdf",
// "image/png"); absent when the file cannot be read or the system cannot tell. Thread-safe.
std::optional<std::string> content_type(const std::filesystem::path& path);

} // namespace tessaly::platform
