#include "back_function/automation/config.hpp"

#include <charconv>
#include <cmath>
#include <mutex>

#include "back_function/automation/log.hpp"
#include "back_function/common/text.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::automation {

namespace {

std::mutex g_path_mutex;
std::string g_config_path = DEFAULT_CONFIG_FILE;

} // namespace

std::string config_path() {
    // Returns a copy made under the lock, so a reader's path stays intact when another thread sets
    // a new one.
    std::lock_guard lock(g_path_mutex);
    return g_config_path;
}

void set_config_path(std::string path) {
    std::lock_guard lock(g_path_mutex);
    g_config_path = std::move(path);
}

config::SettingsFile::Shape config_shape() {
    return config::SettingsFile::same_type_as(Json::array());
}

std::optional<Json> load_config_safe(const std::string& path) {
    // The manager and every worker read this one file every few seconds; SettingsFile reports a
    // file it cannot use once per change of the file, not once per reader and pass. The manager
    // takes any JSON value (an object lists no folder), so it gives no shape.
    bool report = false;
    config::SettingsFile file(path, [&report](const std::string&) { report = true; });
    auto value = file.read();
    if (report && file.invalid_json())
        log_warning("JSON is invalid (maybe being written to?). Retrying... (" + file.error() + ")");
    else if (report)
        log_error("Error reading config: " + file.error());
    if (!value || value->is_null()) return std::nullopt;
    return value;
}

std::vector<std::string> listed_paths(const Json& config) {
    std::vector<std::string> paths;
    if (!config.is_array()) return paths;
    for (const auto& entry : config)
        if (entry.is_array() && entry.size() >= 2 && entry[0].is_string())
            paths.push_back(entry[0].get<std::string>());
    return paths;
}

// The result points into `config` and holds only as long as that value is neither changed nor
// destroyed.
const Json* find_folder_record(const Json& config, const std::string& folder) {
    if (!config.is_array()) return nullptr;
    for (const auto& entry : config)
        if (entry.is_array() && entry.size() >= 2 && entry[0].is_string() &&
            entry[0].get_ref<const std::string&>() == folder)
            return &entry[1];
    return nullptr;
}

Json* find_folder_record(Json& config, const std::string& folder) {
    // Dropping const is allowed here because the caller passed in a Json that can be changed.
    return const_cast<Json*>(find_folder_record(std::as_const(config), folder));
}

bool folder_enabled(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto it = settings.find("enabled");
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

Json minutes_json(double minutes) {
    // 60.0 is written as 60, while 0.25 stays a fraction. The limit of 1e15 keeps the cast within
    // the range of int64 and within the whole numbers a double holds exactly.
    if (std::isfinite(minutes) && std::floor(minutes) == minutes && std::fabs(minutes) < 1e15)
        return Json(static_cast<std::int64_t>(minutes));
    return Json(minutes);
}

double frequency_minutes(const Json& settings) {
    if (!settings.is_object()) return 1.0;
    const auto it = settings.find("frequency");
    if (it == settings.end()) return 1.0;
    std::optional<double> minutes;
    if (it->is_number())
        minutes = it->get<double>();
    else if (it->is_string())
        minutes = common::parse_decimal(it->get_ref<const std::string&>());
    // A zero, negative or endless pause would make the worker spin or never pass again.
    if (!minutes || !std::isfinite(*minutes) || *minutes <= 0) return 1.0;
    return *minutes;
}

} // namespace tessaly::automation
