/*
 * Holds the desktop configuration in memory between a load and a save. load() splits the file into
 * zones, rules, settings and the remaining members, and to_json() joins them again, so that
 * members this code does not use survive a save. stored_enabled_ changes only with a load or a
 * successful save, which keeps it apart from a switch that is not yet written.
 */
#include "back_function/desktop/desktop_config.hpp"

#include <cmath>
#include <cstdint>

#include "back_function/config/front_config.hpp"
#include "back_function/config/profiles.hpp"

namespace tessaly::desktop {

namespace {

// Whole minutes are written as integers, the rest as fractions.
Json minutes_json(double minutes) {
    // The bound keeps the cast within what an int64 can hold: 5.0 is written as 5, while 0.5 and
    // 1e15 stay floating-point.
    if (std::isfinite(minutes) && minutes == std::floor(minutes) && std::fabs(minutes) < 1e15)
        return Json(static_cast<std::int64_t>(minutes));
    return Json(minutes);
}

} // namespace

std::optional<bool> read_enabled(const Json& settings) {
    if (!settings.is_object()) return std::nullopt;
    const auto it = settings.find("enabled");
    // A missing key is a plain off, unlike a value of an unusable type, which gives no answer.
    if (it == settings.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return std::nullopt;
}

config::SettingsFile::Shape config_shape() {
    return config::SettingsFile::object_with({{"desktop_zones", Json::object()},
                                              {"desktop_rules", Json::array()},
                                              {"desktop_settings", Json::object()}});
}

DesktopConfig::DesktopConfig(std::string path) : path_(std::move(path)) {
    reset_settings();
}

void DesktopConfig::reset_settings() {
    settings_ = Json::object();
    settings_["check_frequency"] = minutes_json(DEFAULT_FREQUENCY_MINUTES);
    settings_["enabled"] = false;
}

bool DesktopConfig::load() {
    const Json file = config::reading_profs(false, path_, config_shape());
    if (!file.is_object() || file.empty()) {
        // The members outside the three known ones also stay in memory, so a save after this still
        // writes them.
        reset_settings();
        stored_enabled_ = false;
        return false;
    }
    const auto zones = file.find("desktop_zones");
    zones_ = zones != file.end() && zones->is_object() ? *zones : Json::object();
    const auto rules = file.find("desktop_rules");
    rules_ = rules != file.end() && rules->is_array() ? *rules : Json::array();
    const auto settings = file.find("desktop_settings");
    if (settings != file.end() && settings->is_object()) settings_ = *settings;
    other_members_ = Json::object();
    for (const auto& [key, value] : file.items())
        if (key != "desktop_zones" && key != "desktop_rules" && key != "desktop_settings")
            other_members_[key] = value;
    stored_enabled_ = enabled();
    return true;
}

bool DesktopConfig::save() {
    if (!front::writing_profs(to_json(), false, path_, &kept_aside_)) return false;
    stored_enabled_ = enabled();
    return true;
}

std::optional<double> DesktopConfig::check_frequency() const {
    const auto it = settings_.find("check_frequency");
    if (it == settings_.end()) return DEFAULT_FREQUENCY_MINUTES;
    if (!it->is_number()) return std::nullopt;
    return it->get<double>();
}

void DesktopConfig::set_check_frequency(double minutes) {
    settings_["check_frequency"] = minutes_json(minutes);
}

Json DesktopConfig::to_json() const {
    Json settings = settings_.is_object() ? settings_ : Json::object();
    // Written as a plain boolean whatever was stored: 1 becomes true, and a text becomes false.
    settings["enabled"] = enabled();
    Json data = Json::object();
    data["desktop_zones"] = zones_;
    data["desktop_rules"] = rules_;
    data["desktop_settings"] = std::move(settings);
    // load() left the three known keys out of these, so none of them is overwritten here.
    for (const auto& [key, value] : other_members_.items())
        data[key] = value;
    return data;
}

} // namespace tessaly::desktop
