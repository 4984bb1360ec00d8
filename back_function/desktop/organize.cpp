#include "back_function/desktop/organize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "back_function/common/console.hpp"
#include "back_function/common/file_name.hpp"
#include "back_function/common/file_ops.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/desktop/rule_match.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::desktop {
namespace fs = std::filesystem;
using common::print_line;

namespace {

// Division rounding towards minus infinity, so a zone drawn right to left still gets its one slot.
long long floor_div(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int to_int(long long v) {
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long whole_number(const Json& v, const std::string& what) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<long long>(v.get<double>());
    throw std::runtime_error(what + " is not a number: " + config::json_text(v, 0));
}

std::string destination_of(const Json& rule, std::size_t number) {
    if (!rule.is_object()) throw std::runtime_error("rule " + std::to_string(number) + " is not an object");
    const auto it = rule.find("destination");
    if (it == rule.end()) return "";
    if (!it->is_string())
        throw std::runtime_error("rule " + std::to_string(number) + " has a destination that is not a text");
    return it->get<std::string>();
}

struct Zone {
    std::string name;
    long long x1 = 0, y1 = 0, x2 = 100, y2 = 100;
    long long spacing = 100;
};

Zone zone_of(const std::string& key, const Json& record) {
    if (!record.is_object()) throw std::runtime_error("zone '" + key + "' is not an object");
    Zone zone;
    const auto name = record.find("name");
    zone.name = name != record.end() && name->is_string() ? name->get<std::string>() : key;
    if (const auto coords = record.find("coords"); coords != record.end()) {
        if (!coords->is_array() || coords->size() != 4)
            throw std::runtime_error("zone '" + zone.name + "' has coords that are not four numbers");
        zone.x1 = whole_number((*coords)[0], "a coordinate of zone '" + zone.name + "'");
        zone.y1 = whole_number((*coords)[1], "a coordinate of zone '" + zone.name + "'");
        zone.x2 = whole_number((*coords)[2], "a coordinate of zone '" + zone.name + "'");
        zone.y2 = whole_number((*coords)[3], "a coordinate of zone '" + zone.name + "'");
    }
    if (const auto spacing = record.find("spacing"); spacing != record.end())
        zone.spacing = whole_number(*spacing, "the spacing of zone '" + zone.name + "'");
    return zone;
}

// Files the desktop shows no icon for: hidden ones (a document's lock file, the program's own
// temporary files) and editors' backups ending in "~". Rules neither place nor move them.
bool is_hidden_desktop_name(const std::string& name) {
    return common::is_hidden_name(name) || name.ends_with('~');
}

std::vector<fs::path> desktop_files(const fs::path& desktop) {
    std::error_code ec;
    fs::directory_iterator it(desktop, ec);
    if (ec)
        throw std::runtime_error("cannot list the desktop folder '" + common::to_utf8(desktop) +
                                 "': " + ec.message());
    std::vector<fs::path> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            throw std::runtime_error("cannot list the desktop folder '" + common::to_utf8(desktop) +
                                     "': " + ec.message());
        std::error_code type_ec;
        if (is_hidden_desktop_name(common::to_utf8(it->path().filename()))) continue;
        if (it->is_regular_file(type_ec)) files.push_back(it->path());
    }
    if (ec)
        throw std::runtime_error("cannot list the desktop folder '" + common::to_utf8(desktop) +
                                 "': " + ec.message());
    // Name order makes the slots a zone hands out the same on every system and every run.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return files;
}

platform::DesktopItems read_items(platform::DesktopListView& view, platform::ListViewHandle handle) {
    print_line("Reading desktop items...");
    auto items = view.get_all_desktop_items(handle);
    print_line("Found " + std::to_string(items.size()) + " desktop icons");
    return items;
}

} // namespace

ZoneGrid zone_grid(long long width, long long height, long long spacing) {
    if (spacing == 0) throw std::invalid_argument("a zone's spacing of 0 lays no grid");
    return {std::max(1LL, floor_div(width, spacing)), std::max(1LL, floor_div(height, spacing))};
}

bool is_valid_path(const std::string& destination) {
    try {
        if (destination.find_first_of("/\\:") == std::string::npos) return false;
        const fs::path path = common::to_path(destination);
        if (path.is_absolute()) return true;
        std::error_code ec;
        return fs::exists(path, ec);
    } catch (...) {
        return false;
    }
}

std::vector<Outcome> move_files_to_folder(const std::vector<fs::path>& files,
                                          const std::string& destination_path, std::stop_token stop,
                                          runs::RunRecorder* recorder) {
    std::vector<Outcome> outcomes;
    const fs::path destination = common::to_path(destination_path);
    // The folder is made only for a file that is about to move, and what was made for nothing goes
    // again, so a rule that moved nothing leaves no empty folder behind.
    std::vector<fs::path> created; // deepest first
    bool ready = false, moved_any = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        const std::string name = common::to_utf8(file.filename());
        if (stop.stop_requested()) {
            outcomes.push_back({name, false, "Stopped before the move", {}, {}});
            continue;
        }
        const fs::path target = destination / file.filename();
        std::error_code exists_ec;
        if (fs::exists(fs::symlink_status(target, exists_ec))) {
            outcomes.push_back({name, false, "File already exists", {}, {}});
            continue;
        }
        if (!ready) {
            std::error_code ec;
            for (fs::path missing = destination;
                 !missing.empty() && !fs::exists(fs::symlink_status(missing, ec));
                 missing = missing.parent_path()) {
                created.push_back(missing);
                if (missing == missing.parent_path()) break;
            }
            if (recorder)
                // Each level is recorded as it is made, so that an undo takes away what it left empty.
                for (auto level = created.rbegin(); level != created.rend() && !ec; ++level) {
                    const std::string folder = common::to_utf8(*level);
                    const std::size_t seq = recorder->before(runs::OperationKind::CreateFolder, folder, {}, std::nullopt);
                    if (fs::create_directory(*level, ec) || !ec)
                        recorder->done(seq, std::nullopt, platform::read_file_identity(*level));
                    else
                        recorder->failed(seq, ec.message());
                }
            fs::create_directories(destination, ec);
            if (!ec && !fs::is_directory(destination, ec) && !ec)
                ec = std::make_error_code(std::errc::not_a_directory);
            if (ec) {
                const std::string error = ec.message() + ": '" + destination_path + "'";
                print_line("Error creating destination folder: " + error);
                for (std::size_t j = i; j < files.size(); ++j)
                    outcomes.push_back({common::to_utf8(files[j].filename()), false, error, {}, {}});
                break;
            }
            ready = true;
        }
        const auto moved = runs::record_operation(recorder, runs::OperationKind::Move, common::to_utf8(file),
                                                  common::to_utf8(target), [&] { return common::move_file(file, target); });
        if (moved == std::errc::file_exists)
            outcomes.push_back({name, false, "File already exists", {}, {}});
        else if (moved)
            outcomes.push_back({name, false, moved.message(), {}, {}});
        else
            outcomes.push_back({name, true, std::nullopt, {}, {}});
        moved_any = moved_any || !moved;
    }
    if (!moved_any)
        for (const auto& folder : created) {
            std::error_code ignore;
            fs::remove(folder, ignore); // only while it is empty
        }
    return outcomes;
}

RunReport organize_desktop(const Json& desktop_config, std::stop_token stop, runs::RunRecorder* recorder) {
    const auto view = platform::make_desktop_list_view([](std::string_view line) { print_line(line); });
    return organize_desktop(desktop_config, *view, platform::desktop_folder(), stop, recorder);
}

RunReport organize_desktop(const Json& desktop_config, platform::DesktopListView& view,
                           const fs::path& desktop, std::stop_token stop, runs::RunRecorder* recorder) {
    if (!desktop_config.is_object()) throw std::runtime_error("the desktop configuration is not an object");
    const std::vector<fs::path> files = desktop_files(desktop);

    const auto handle = view.get_desktop_listview_handle();
    if (!handle) {
        print_line("Error: Could not find desktop ListView");
        return {};
    }
    print_line("Desktop ListView handle: " + std::to_string(*handle));
    platform::DesktopItems items = read_items(view, *handle);

    const Json no_zones = Json::object();
    const Json no_rules = Json::array();
    const Json& zones = desktop_config.contains("desktop_zones") ? desktop_config["desktop_zones"] : no_zones;
    const Json& rules = desktop_config.contains("desktop_rules") ? desktop_config["desktop_rules"] : no_rules;
    if (!zones.is_object()) throw std::runtime_error("desktop_zones is not an object");
    if (!rules.is_array()) throw std::runtime_error("desktop_rules is not a list");

    std::set<std::string> positioned_files;
    std::set<std::string> moved_files;
    std::map<std::string, long long> used_slots; // per zone, so later rules go on after earlier ones
    bool items_stale = false;
    RunReport results;
    // A rule that cannot be tested says so once per run, not once per file.
    std::set<std::string> warned;
    const WarningSink warn_once = [&warned](const std::string& line) {
        if (warned.insert(line).second) print_line(line);
    };

    const auto candidates_of = [&](const Json& rule) {
        std::vector<fs::path> candidates;
        for (const auto& file : files) {
            const std::string name = common::to_utf8(file.filename());
            if (positioned_files.contains(name) || moved_files.contains(name)) continue;
            if (matches_rule(file, rule, warn_once)) candidates.push_back(file);
        }
        return candidates;
    };

    for (std::size_t rule_idx = 0; rule_idx < rules.size() && !stop.stop_requested(); ++rule_idx) {
        const Json& rule = rules[rule_idx];
        const std::string destination = destination_of(rule, rule_idx + 1);

        if (is_valid_path(destination)) {
            const auto candidates = candidates_of(rule);
            if (!candidates.empty()) {
                auto outcomes = move_files_to_folder(candidates, destination, stop, recorder);
                for (const auto& outcome : outcomes) {
                    if (!outcome.success) {
                        print_line("✗ " + outcome.file_name + " - not moved to '" + destination +
                                   "': " + outcome.error.value_or("unknown error"));
                        continue;
                    }
                    moved_files.insert(outcome.file_name);
                    items_stale = true;
                }
                auto& entry = results["Folder: " + destination];
                entry.insert(entry.end(), outcomes.begin(), outcomes.end());
            }
            print_line("");
            continue;
        }
        if (!zones.contains(destination)) {
            print_line("Rule " + std::to_string(rule_idx + 1) + ": Destination '" + destination +
                       "' is neither a zone nor a valid path (skipping)");
            continue;
        }

        const Zone zone = zone_of(destination, zones[destination]);
        const auto candidates = candidates_of(rule);
        if (candidates.empty()) continue;
        const ZoneGrid grid = zone_grid(zone.x2 - zone.x1, zone.y2 - zone.y1, zone.spacing);
        if (items_stale) {
            // Files moved off the desktop shift the indices of the icons after them.
            items = read_items(view, *handle);
            items_stale = false;
        }

        std::vector<Outcome> placements;
        long long& slot = used_slots[destination];
        for (const auto& file : candidates) {
            if (stop.stop_requested()) break;
            const long long row = slot / grid.columns;
            const long long column = slot % grid.columns;
            if (row >= grid.rows) {
                print_line("Warning: Not enough space in zone '" + zone.name + "' for all files");
                break;
            }
            ++slot;
            const int x = to_int(zone.x1 + column * zone.spacing);
            const int y = to_int(zone.y1 + row * zone.spacing);
            const std::string name = common::to_utf8(file.filename());
            const auto item = items.find(name);
            if (item == items.end()) {
                print_line("✗ " + name + " - not found in desktop items");
                placements.push_back({name, false, std::nullopt, x, y});
                continue;
            }
            const bool placed = view.set_icon_position(*handle, item->second, x, y);
            placements.push_back({name, placed, std::nullopt, x, y});
            if (placed)
                positioned_files.insert(name);
            else
                print_line("✗ " + name + " - failed to set position");
        }
        auto& entry = results[zone.name];
        entry.insert(entry.end(), placements.begin(), placements.end());
        print_line("");
    }

    view.refresh_desktop(*handle);
    return results;
}

} // namespace tessaly::desktop
