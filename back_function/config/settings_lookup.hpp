#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::config {

// The folder the installed window program keeps its settings files in: the tessaly launcher
// starts it in $XDG_DATA_HOME/tessaly, by default ~/.local/share/tessaly. Empty without a home.
std::filesystem::path installed_settings_folder();

// Running as root, settings are read only from a folder that no other user can change, or a
// planted settings file could make root act on anything. Says why `folder` is not one (a missing
// folder is none of these: nothing is read from it); nothing when it is, or when not root.
std::optional<std::string> root_settings_refusal(const std::filesystem::path& folder);

// Where a settings file was looked for, in order, and the first place that held it.
struct SettingsLookup {
    std::vector<std::filesystem::path> looked;
    std::optional<std::filesystem::path> found;

    // "looked in /a/x.json and /b/x.json" for messages that say where nothing was found.
    std::string places() const;
};

// Why `path`, named on a command line, cannot be read as a settings file: "was not found", or
// "is a FIFO, not a regular file" and the like. Nothing when a regular file is there.
std::optional<std::string> settings_file_refusal(const std::filesystem::path& path);

// Looks for the file `name` in each folder of `folders` in turn; empty folders and repeats are left out.
SettingsLookup find_settings_file(const std::string& name, const std::vector<std::filesystem::path>& folders);

} // namespace tessaly::config
