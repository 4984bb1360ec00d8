/*
 * Judges whether a file may still be growing. seems_still_written looks at the name first, then
 * for a partial download beside an empty file, and last at the modification time, measured against
 * a window such as the one unchanged_time reads from the settings.
 */
#include "back_function/common/still_written.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "platform/file_times.hpp"

namespace tessaly::common {
namespace fs = std::filesystem;

std::chrono::duration<double> unchanged_time(const config::Json& settings) {
    const std::chrono::duration<double> fallback(DEFAULT_UNCHANGED_SECONDS);
    if (!settings.is_object()) return fallback;
    const auto it = settings.find(UNCHANGED_SECONDS_KEY);
    if (it == settings.end() || !it->is_number()) return fallback;
    const double seconds = it->get<double>();
    // A day bounds it: past that a file would look written to for good.
    if (!std::isfinite(seconds) || seconds < 0) return fallback;
    // 0 is kept and switches the age test off, since no age is below 0; 100000 becomes 86400.
    return std::chrono::duration<double>(std::min(seconds, 86400.0));
}

bool is_partial_download_name(std::string_view name) {
    const std::string lower = ascii_lower(name);
    for (const std::string_view ending : {".part", ".crdownload", ".download", ".partial", ".!qb"})
        if (lower.size() > ending.size() && lower.ends_with(ending)) return true;
    return false;
}

bool seems_still_written(const fs::path& file, std::chrono::system_clock::time_point now,
                         std::chrono::duration<double> unchanged) {
    if (is_partial_download_name(to_utf8(file.filename()))) return true;
    std::error_code ec;
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == 0 && !ec) {
        for (const char* ending : {".part", ".crdownload"}) {
            fs::path sibling = file;
            sibling += ending;
            std::error_code sibling_ec;
            // symlink_status does not follow links, so even a dangling link with that name counts.
            if (fs::exists(fs::symlink_status(sibling, sibling_ec))) return true;
        }
    }
    const auto modified = platform::file_modification_time(file);
    // Without a readable time there is no sign of writing, so the file counts as finished.
    if (!modified) return false;
    const std::chrono::duration<double> age = now - *modified;
    // With a window of 5 s, a file stamped 3 s in the future still counts as being written, but
    // one stamped an hour ahead does not.
    return std::abs(age.count()) < unchanged.count();
}

} // namespace tessaly::common
