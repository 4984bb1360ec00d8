#pragma once

#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::automation {

using config::Json;

inline constexpr const char* DEFAULT_CONFIG_FILE = "automation_config.json";

// The configuration file the workers read: "automation_config.json" until a manager starts,
// then the manager's path. Safe to read from any thread.
std::string config_path();
void set_config_path(std::string path);

// The parsed file, or nothing when it cannot be used: no file, only white space, JSON null, or a
// file that cannot be read (not a regular file, too large, invalid JSON or UTF-8), which is
// logged as an error once per change of the file. Never throws.
// What every reader of automation_config.json takes: an array of folder entries.
config::SettingsFile::Shape config_shape();
std::optional<Json> load_config_safe(const std::string& path);

// The folder paths of a configuration, in file order: the first element of every top-level
// element that is a list of at least two elements and starts with a text. Anything else gives none.
std::vector<std::string> listed_paths(const Json& config);

// The folder record of the first entry for `folder` (exact text), or nullptr when none lists it.
const Json* find_folder_record(const Json& config, const std::string& folder);
Json* find_folder_record(Json& config, const std::string& folder);

// Whether a settings record switches its folder on: only "enabled" true does.
bool folder_enabled(const Json& settings);

// "frequency" in minutes: a number, or a text that reads wholly as one; 1 when absent, unreadable,
// not positive or not finite.
double frequency_minutes(const Json& settings);

// The frequencies the page offers, in its order, with the minutes written for each.
struct FrequencyChoice {
    const char* label;
    double minutes;
};
inline constexpr FrequencyChoice FREQUENCY_CHOICES[] = {
    {"Every 15 seconds", 0.25}, {"Every 10 mins", 10},  {"Every 30 mins", 30},   {"Every 1 hour", 60},
    {"Every 3 hours", 180},     {"Every 6 hours", 360}, {"Every 12 hours", 720}, {"Every 1 day", 1440}};
// What the page shows, and so what a new or switched-on folder stores, when no choice fits.
inline constexpr double SHOWN_FREQUENCY_MINUTES = 60;

// The minutes as the file holds them: whole minutes as whole numbers.
Json minutes_json(double minutes);

} // namespace tessaly::automation
