#include "back_function/renaming/folder_listing.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/text.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;

std::vector<ListedFile> list_folder_files(const std::string& directory, bool with_status,
                                          const std::stop_token& stop) {
    std::vector<ListedFile> files;
    for (const auto& entry : fs::directory_iterator(common::to_path(directory))) {
        if (stop.stop_requested()) break;
        ListedFile file;
        std::error_code ec;
        file.regular = entry.is_regular_file(ec) && !ec;
        file.name = common::to_utf8(entry.path().filename());
        if (with_status && file.regular) {
            std::error_code size_ec, time_ec;
            const auto size = entry.file_size(size_ec);
            const auto mtime = entry.last_write_time(time_ec);
            if (!size_ec) file.size = size;
            if (!time_ec)
                file.modified = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(mtime))
                                    .time_since_epoch()
                                    .count();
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
