#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tessaly::platform {

// Replaces the file at `target` with `bytes` so that readers see either the old or the new content:
// a temporary file in the same folder is written, flushed to disk and renamed over the target.
// On failure the previous file is left whole and the temporary file is removed.
std::error_code write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Renames `from` to `to` only when nothing exists at `to`; an existing target gives
// std::errc::file_exists and is left untouched. Fails with std::errc::cross_device_link across volumes.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tessaly::platform
