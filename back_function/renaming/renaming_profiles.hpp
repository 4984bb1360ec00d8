#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::renaming {

inline constexpr const char* RENAMING_CONFIG_FILE = "renaming_config.json";

// Where the renaming profiles live: the resource folder when the program may write there,
// else the working directory (a read-only install folder would lose every save).
std::filesystem::path renaming_config_path();

// A legacy date format in braces ("{year}{month}{day}_{hour}{minute}") in strftime terms
// ("%Y%m%d_%H%M"). A format without any of the brace words is returned unchanged.
std::string translate_braces_date_format(std::string_view format);

// The field records of a legacy "naming_template": capital-letter tokens become Original Name,
// Date or Metadata Key fields, the text between them Text fields. Each record carries the
// panel's "title" and the five field keys; every if-absent value is "Skip".
config::Json legacy_field_records(std::string_view naming_template, const config::Json& parameters);

// The records a profile's panels are built from: its "field_config" with the panels' defaults
// filled in (and the counter and fallback members kept), or, when that is absent or empty, its
// legacy naming template.
config::Json profile_field_records(const config::Json& profile);

// The members of a field record beyond the five of every record: a counter's start, step and
// padding and any field's fallback text. Written only where they are used.
inline constexpr const char* FIELD_EXTRA_KEYS[] = {"start", "step", "padding", "fallback"};

// The rest of a profile's chain: the steps after the template ("transforms", a list) and the
// order that numbers counters ("counter_order"); an empty list and the listing order when absent.
struct ProfileChain {
    config::Json transforms = config::Json::array();
    std::string order;
};
ProfileChain profile_chain(const config::Json& profile);

// The file type a profile limits renaming to, as the page's selector names it: ".jpg" for
// ["jpg"] (and [".jpg"]), "*" for ["*"]; none for an empty or missing list or an empty first
// element, which mean every type.
std::optional<std::string> profile_file_type(const config::Json& profile);

// The "file_extensions" stored for a chosen type: [] for "All" (or nothing), ["jpg"] for ".jpg".
config::Json stored_file_extensions(const std::string& type);

// What reading the profile file gave.
struct RenamingProfilesLoad {
    enum class Status { Loaded, Missing, Empty, Unreadable, InvalidJson, NotAnObject };
    Status status = Status::Missing;
    std::string detail; // Empty, Unreadable and InvalidJson: why; NotAnObject: the JSON type found
};

// The renaming profiles of renaming_config.json, for the Renaming page and `tessaly-cli rename`:
// one object from profile name to record ("source_folder", "file_extensions", "field_config",
// legacy "naming_template" and "parameters"), kept in memory as read and written whole (indent
// 4, UTF-8 kept). Members of a record that are not known here survive a save over it.
class RenamingProfiles {
public:
    // `report` receives the file's own reading and keeping-aside lines (the console when empty).
    explicit RenamingProfiles(std::filesystem::path path, config::SettingsFile::Reporter report = {})
        : path_(std::move(path)), report_(std::move(report)) {}

    const std::filesystem::path& path() const { return path_; }

    // Reads the file into memory; the map is empty unless it held an object.
    RenamingProfilesLoad load();
    // Writes the whole map (the map in memory keeps the change when that fails). A file that was
    // there but could not be read is kept aside first, which the result tells.
    config::SettingsFile::Saved save() const;

    // Name to record, in the file's order.
    const config::Json& profiles() const { return profiles_; }
    const config::Json* find(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    // The names by character code, as the selector offers them.
    std::vector<std::string> sorted_names() const;
    // The profile a page opens with: "Camera shots", else "Custom", else the first in the file.
    std::optional<std::string> startup_profile() const;

    // Stores the page's settings under `name`: an existing record keeps its place and its other
    // members; a new one is added at the end with "source_folder", "file_extensions" and
    // "field_config" in that order. `file_type` is the selector's text (".jpg" or "All").
    // The chain's "transforms" and "counter_order" are written only when they hold something, so
    // a profile of the old fields alone is written as it always was.
    void put(const std::string& name, const std::optional<std::string>& source_folder,
             const std::string& file_type, const config::Json& field_config, const ProfileChain& chain = {});
    bool remove(const std::string& name);

private:
    std::filesystem::path path_;
    config::SettingsFile::Reporter report_;
    config::Json profiles_ = config::Json::object();
};

} // namespace tessaly::renaming
