/*
 * Loads and saves the two history limits as JSON, in days and MiB, while Retention holds the size
 * in bytes. Both directions bring the values within the class's bounds, so neither an edited file
 * nor a caller can set a limit outside them.
 */
#include "back_function/history/history_settings.hpp"

#include <algorithm>

namespace tessaly::history {

namespace {

constexpr std::int64_t MIB = 1 << 20;

// The range is tested as a double, before the cast, because converting a value that int cannot
// hold is undefined. For 1 to 3650, 1e12 gives 3650 and 7.9 gives 7.
int bounded(const config::Json& settings, const char* key, int fallback, int low, int high) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_number()) return fallback;
    const double value = it->get<double>();
    if (!(value >= low)) return low; // NaN too
    return value >= high ? high : static_cast<int>(value);
}

// Members of another type would be replaced by the next save: such a file is damage.
config::SettingsFile::Shape history_shape() {
    return config::SettingsFile::object_with({{"retention_days", 0}, {"max_size_mib", 0}});
}

} // namespace

Retention HistorySettings::load() const {
    config::SettingsFile file(path_, {}, history_shape());
    const config::Json settings = file.read_or(config::Json::object());
    Retention retention;
    if (!settings.is_object()) return retention;
    retention.days = bounded(settings, "retention_days", retention.days, MIN_DAYS, MAX_DAYS);
    retention.max_bytes =
        bounded(settings, "max_size_mib", static_cast<int>(retention.max_bytes / MIB), MIN_MIB, MAX_MIB) *
        MIB;
    return retention;
}

config::SettingsFile::Saved HistorySettings::save(const Retention& retention) const {
    config::SettingsFile file(path_, {}, history_shape());
    config::Json settings = file.read_or(config::Json::object());
    settings["retention_days"] = std::clamp(retention.days, MIN_DAYS, MAX_DAYS);
    // Only whole MiB are stored: a limit of 20.5 MiB is saved as 20.
    settings["max_size_mib"] = std::clamp<std::int64_t>(retention.max_bytes / MIB, MIN_MIB, MAX_MIB);
    return file.save(settings, 1);
}

} // namespace tessaly::history
