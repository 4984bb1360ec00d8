/*
 * Converts between UTF-8 text and paths, and keeps one process-wide resource folder behind a
 * mutex. The folder is looked up on first use and then kept; a folder set earlier prevents the
 * lookup, and one set later replaces the result for the calls that follow.
 */
#include "back_function/common/paths.hpp"

#include <mutex>

#include "platform/executable.hpp"

namespace tessaly::common {

namespace {
std::mutex g_mutex;
std::filesystem::path g_resource_folder; // empty until first asked or set
// Kept apart from the path, so that even an empty folder counts as known once set.
bool g_resource_folder_known = false;
} // namespace

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// Returns a copy, because a reference could be read while another thread sets the folder.
std::filesystem::path resource_folder() {
    std::lock_guard lock(g_mutex);
    if (!g_resource_folder_known) {
        g_resource_folder = platform::executable_dir();
        g_resource_folder_known = true;
    }
    return g_resource_folder;
}

void set_resource_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(g_mutex);
    g_resource_folder = folder;
    g_resource_folder_known = true;
}

std::string resource_path(std::string_view relative_path) {
    return to_utf8(resource_folder() / to_path(relative_path));
}

} // namespace tessaly::common
