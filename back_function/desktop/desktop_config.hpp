#pragma once

#include <optional>
#include <string>
#include <utility>

#include "back_function/config/json_text.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::desktop {

using config::Json;

inline constexpr const char* DESKTOP_CONFIG_NAME = "desktop_config.json";

// The one reading of desktop_settings' "enabled", for the page, the tray and the supervisor:
// true or false as stored, a number is on unless it is 0; anything else gives no answer.
std::optional<bool> read_enabled(const Json& settings);
// What the page and the supervisor take from desktop_config.json: an object whose zones, rules
// and settings, where present, are of their types (anything else would be lost by a save).
config::SettingsFile::Shape config_shape();

// The frequencies the page offers, in its order, with the minutes written for each.
struct FrequencyChoice {
    const char* label;
    double minutes;
};
inline constexpr FrequencyChoice FREQUENCY_CHOICES[] = {
    {"Every 6 seconds", 0.1}, {"Every 30 seconds", 0.5}, {"Every 1 min", 1},     {"Every 5 mins", 5},
    {"Every 15 mins", 15},    {"Every 1 hour", 60},      {"Every 6 hours", 360}, {"Every 12 hours", 720}};
// Shown for a missing or unknown frequency, and written as its minutes.
inline constexpr const char* DEFAULT_FREQUENCY_LABEL = "Every 1 min";
inline constexpr double DEFAULT_FREQUENCY_MINUTES = 1;

// desktop_config.json as the Desktop page and the tray use it: the zones as the file holds them
// (pixels), the rules, the settings and any other members, which are kept as they are. The
// supervisor reads the same file on every pass and shares `read_enabled` with it.
class DesktopConfig {
public:
    explicit DesktopConfig(std::string path = DESKTOP_CONFIG_NAME);

    const std::string& path() const { return path_; }
    void set_path(std::string path) { path_ = std::move(path); }

    // Reads the file. A non-empty object replaces the zones, the rules (none when the file lacks
    // them) and the settings (kept when it lacks them) and gives true; a missing, empty or damaged
    // file resets the settings, keeps the zones and rules in memory, and gives false.
    bool load();
    // Writes the whole file (indentation 4, non-ASCII as it is); false when it could not.
    bool save();
    // Where the last save had to keep an unreadable file aside first, once; for the page to say so.
    std::optional<std::string> take_kept_aside() { return std::exchange(kept_aside_, std::nullopt); }

    const Json& zones() const { return zones_; }
    void set_zones(Json zones) { zones_ = std::move(zones); }
    const Json& rules() const { return rules_; }
    Json& rules() { return rules_; }
    const Json& settings() const { return settings_; }

    bool enabled() const { return read_enabled(settings_).value_or(false); }
    void set_enabled(bool enabled) { settings_["enabled"] = enabled; }
    // What the file held when it was last read or written.
    bool stored_enabled() const { return stored_enabled_; }

    // check_frequency when it is a number, else absent.
    std::optional<double> check_frequency() const;
    void set_check_frequency(double minutes);

    // The whole file: desktop_zones, desktop_rules, desktop_settings, then the other members.
    Json to_json() const;

private:
    void reset_settings();

    std::string path_;
    std::optional<std::string> kept_aside_;
    Json zones_ = Json::object();
    Json rules_ = Json::array();
    Json settings_ = Json::object();
    Json other_members_ = Json::object();
    bool stored_enabled_ = false;
};

} // namespace tessaly::desktop
