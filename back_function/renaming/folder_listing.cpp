/*
 * Lists what lies directly inside one folder and decides by name which files renaming may take.
 * Subfolders and other entries stay in the list with `regular` false, and hidden or ".exe" names
 * stay too, so callers do the filtering.
 */
#include "back_function/renaming/folder_listing.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"
#include "platform/file_times.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;

std::vector<ListedFile> list_folder_files(const std::string& directory, bool with_status,
                                          const std::stop_token& stop) {
    std::vector<ListedFile> files;
    // Stepping to the next entry can throw as well, and then the part already listed is lost.
    for (const auto& entry : fs::directory_iterator(common::to_path(directory))) {
        if (stop.stop_requested()) break;
        ListedFile file;
        std::error_code ec;
        // An entry whose type cannot be read is listed as not regular instead of ending the
        // listing.
        file.regular = entry.is_regular_file(ec) && !ec;
        file.name = common::to_utf8(entry.path().filename());
        if (with_status && file.regular) {
            // One status call for both: a preview of 10,000 files lists the folder on every keystroke.
            if (const auto times = platform::read_file_times(common::to_utf8(entry.path()))) {
                file.size = times->size;
                file.modified = times->modified;
            }
        }
        files.push_back(std::move(file));
    }
    return files;
}

bool is_renaming_candidate(const std::string& name) {
    return !name.empty() && !common::is_hidden_name(name) &&
           common::ascii_lower(common::split_name(name).second) != ".exe";
}

} // namespace tessaly::renaming
