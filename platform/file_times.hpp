#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tessaly::platform {

// The file's creation time. Where the file system records none, its modification time stands in.
// Links are followed. On failure `ec` is set and the returned value is meaningless.
std::chrono::system_clock::time_point creation_time(const std::filesystem::path& path, std::error_code& ec);

// The file's last modification time, links followed.
std::chrono::system_clock::time_point modification_time(const std::filesystem::path& path,
                                                        std::error_code& ec);

} // namespace tessaly::platform
