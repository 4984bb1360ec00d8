#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "back_function/config/json_text.hpp"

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
// parts before the first wrong one are still given, as the page takes them over.
struct ProfileLoad {
    enum class Status { Loaded, NotFound, Invalid };
    Status status = Status::NotFound;
    std::optional<config::Json> folder_tree;
    std::optional<config::Json> groups;
    std::string error; // Invalid: what is wrong with the profile
};

// The profiles of sorting_profiles.json, for the Sorting page and `tessaly-cli sort`. The file is
// one object from profile name to profile, read afresh for every question and change and written
// whole (indent 1, UTF-8 kept), so two windows or a hand edit never lose each other's profiles.
// Members of a profile that are not known here survive an overwrite of another profile.
class SortingProfiles {
public:
    explicit SortingProfiles(std::string path = SORTING_PROFILES_FILE) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    void set_path(std::string path) { path_ = std::move(path); }

    // The names in the file's order; none when the file is missing, unreadable or not an object.
    std::vector<std::string> names() const;
    bool contains(const std::string& name) const;
    // The profile `name`; NotFound also when it is null or empty.
    ProfileLoad load(const std::string& name) const;

    // Stores the profile under `name`: a new name goes to the end, an existing one keeps its place.
    // The error of a failed write; the file is then left as it was.
    std::error_code save(const std::string& name, const SortingProfile& profile);
    enum class Removal { Removed, NotThere, Failed };
    Removal remove(const std::string& name);

    // Why `name` cannot be given to a saved profile ("'Custom' is reserved."), or nothing.
    static std::optional<std::string> name_refusal(const std::string& name);

private:
    config::Json read() const;                           // the one place the file is read
    std::error_code write(const config::Json& profiles); // the one place it is written

    std::string path_;
};

} // namespace tessaly::sorting
