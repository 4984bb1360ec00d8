#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "back_function/config/json_text.hpp"

namespace tessaly::common {

// The settings key, in a watched folder's "settings" and in desktop_settings: how many seconds a
// file must have gone unchanged before a pass moves, renames or deletes it.
inline constexpr const char* UNCHANGED_SECONDS_KEY = "wait_unchanged_seconds";
inline constexpr double DEFAULT_UNCHANGED_SECONDS = 5.0;

// What the activity list, the preview and the console say of such a file.
inline constexpr const char* STILL_BEING_WRITTEN = "still being written";

// The key's value: a number of seconds, 0 or more; the default when absent or unreadable.
std::chrono::duration<double> unchanged_time(const config::Json& settings);

// A name that browsers and download programs give a file until it is complete: ".part",
// ".crdownload", ".download", ".partial", ".!qB", in any letter case.
bool is_partial_download_name(std::string_view name);

// Whether a program seems to be still writing `file`: a partial-download name, an empty file
// beside its "<name>.part" or "<name>.crdownload" (a browser's placeholder), or a file modified
// less than `unchanged` before (or after) `now`. Such a file is left for a later pass.
bool seems_still_written(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                         std::chrono::duration<double> unchanged);

} // namespace tessaly::common
