#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "platform/desktop_list_view.hpp"

namespace tessaly::runs {
class RunRecorder;
}

namespace tessaly::desktop {

using config::Json;

// One file's outcome in a run: a move (with the error text of a failure) or a placement (with its slot).
struct Outcome {
    std::string file_name;
    bool success = false;
    std::optional<std::string> error;
    std::optional<int> x;
    std::optional<int> y;
    bool operator==(const Outcome&) const = default;
};

// "Folder: {destination}" or a zone's name -> the outcomes of the rules with that destination, in run order.
using RunReport = std::map<std::string, std::vector<Outcome>>;

// The slots a zone offers: whole spacings across and down, at least one of each.
struct ZoneGrid {
    long long columns = 1;
    long long rows = 1;
    bool operator==(const ZoneGrid&) const = default;
};
// Throws std::invalid_argument for a spacing of 0, which lays no grid.
ZoneGrid zone_grid(long long width, long long height, long long spacing);

// A destination is a folder when it holds a slash, backslash or colon and is absolute or names something that
// exists.
bool is_valid_path(const std::string& destination);

// Moves the files into the folder (created with its parents), never replacing a file there.
// One outcome per file, in the order given. After a stop request the remaining files stay put.
// Each folder made and file moved is recorded in `recorder` when there is one.
std::vector<Outcome> move_files_to_folder(const std::vector<std::filesystem::path>& files,
                                          const std::string& destination_path, std::stop_token stop = {},
                                          runs::RunRecorder* recorder = nullptr);

// Applies the rules of a parsed desktop_config.json once to the files of the user's desktop.
// Throws when the run cannot go on (no desktop folder, a zone with spacing 0, a damaged record);
// what was moved or placed before stays so. A stop request ends the run between two files.
RunReport organize_desktop(const Json& desktop_config, std::stop_token stop = {},
                           runs::RunRecorder* recorder = nullptr);
// `unchanged`: a file changed less than this before the run is left for a later one (the first
// form reads it from desktop_settings).
RunReport organize_desktop(const Json& desktop_config, platform::DesktopListView& view,
                           const std::filesystem::path& desktop_folder, std::stop_token stop = {},
                           runs::RunRecorder* recorder = nullptr,
                           std::chrono::duration<double> unchanged = std::chrono::duration<double>(0));
// The wait desktop_settings asks for ("wait_unchanged_seconds", 5 s when absent).
std::chrono::duration<double> unchanged_time_of(const Json& desktop_config);

} // namespace tessaly::desktop
