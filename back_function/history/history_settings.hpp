#pragma once

#include <string>

#include "back_function/config/settings_file.hpp"
#include "back_function/history/history_store.hpp"

namespace tessaly::history {

// How long the history is kept, and how large it may grow: "history_settings.json" in the
// working folder, {"retention_days": 30, "max_size_mib": 1024}. Members the program does not
// know are kept on saving.
class HistorySettings {
public:
    static constexpr const char* FILE_NAME = "history_settings.json";
    static constexpr int MIN_DAYS = 1, MAX_DAYS = 3650;
    static constexpr int MIN_MIB = 16, MAX_MIB = 1024 * 1024;

    explicit HistorySettings(std::string path = FILE_NAME) : path_(std::move(path)) {}

    // The stored limits within their bounds; the defaults where the file has none.
    Retention load() const;
    // Writes the limits (brought within their bounds); the result tells of a failure, and of an
    // unreadable file kept aside before it was replaced.
    config::SettingsFile::Saved save(const Retention& retention) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace tessaly::history
