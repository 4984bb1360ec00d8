#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::sorting {

inline constexpr const char* SORTING_PROFILES_FILE = "sorting_profiles.json";
// The selector's entry for "no profile in use"; never the name of a stored profile.
inline constexpr const char* CUSTOM_PROFILE = "Custom";

// One stored profile: the folder structure (nested objects, in insertion order) and the groups.
struct SortingProfile {
    config::Json folder_tree = config::Json::object();
    config::Json groups = config::Json::array();
};

// What reading one profile gave. A profile whose parts are of the wrong shape is Invalid; the
// parts before the first wrong one are still given, as the page takes them over. Unreadable: the
// file exists but cannot be read (damaged, not a regular file, too large or too deep).
struct ProfileLoad {
    enum class Status { Loaded, NotFound, Invalid, Unreadable };
    Status status = Status::NotFound;
    std::optional<config::Json> folder_tree;
    std::optional<config::Json> groups;
    std::string error; // Invalid and Unreadable: what is wrong, naming the file for Unreadable
};

// The profiles of sorting_profiles.json, for the Sorting page and `tessaly-cli sort`. The file is
// one object from profile name to profile, read afresh for every question and change and written
// whole (indent 1, UTF-8 kept), so two windows or a hand edit never lose each other's profiles.
// Members of a profile that are not known here survive an overwrite of another profile.
class SortingProfiles {
public:
    // `report` receives the file's own reading and keeping-aside lines (the console when empty).
    explicit SortingProfiles(std::string path = SORTING_PROFILES_FILE,
                             config::SettingsFile::Reporter report = {})
        : path_(std::move(path)), report_(std::move(report)) {}

    const std::string& path() const { return path_; }
    void set_path(std::string path) { path_ = std::move(path); }

    // The names in the file's order; none when the file is missing, unreadable or not an object.
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const;
    // The profile `name`; NotFound also when it is null or empty.
    ProfileLoad load(const std::string& name) const;

    // Stores the profile under `name`: a new name goes to the end, an existing one keeps its place.
    // A failed write leaves the file as it was; a file that was there but could not be read is
    // kept aside before the write, which the result tells.
    config::SettingsFile::Saved save(const std::string& name, const SortingProfile& profile);
    // Removes the profile and writes the file; nothing when the file does not hold it.
    std::optional<config::SettingsFile::Saved> remove(const std::string& name);

    // Why `name` cannot be given to a saved profile ("'Custom' is reserved."), or nothing.
    static std::optional<std::string> name_refusal(const std::string& name);

private:
    // The one place the file is read: the profiles, none when the file cannot be read (then
    // `error` says why).
    config::Json read(std::string* error = nullptr) const;
    // The one place it is written.
    config::SettingsFile::Saved write(const config::Json& profiles);

    std::string path_;
    config::SettingsFile::Reporter report_;
};

} // namespace tessaly::sorting
