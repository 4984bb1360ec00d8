/*
 * Reads, converts and stores named renaming settings kept as one JSON object. The free functions
 * turn a stored record into what a caller works with: field records, either taken from
 * "field_config" with defaults or converted from an older naming template, and the transforms,
 * counter order and file type. The class holds the whole object in memory: load replaces it, put
 * and remove change that copy, and save writes it out. A change reaches the disk when save
 * follows, and load discards whatever was not saved.
 */
#include "back_function/renaming/renaming_profiles.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <random>
#include <utility>

#include "back_function/common/paths.hpp"
#include "back_function/renaming/member_text.hpp"

namespace tessaly::renaming {
namespace fs = std::filesystem;
using config::Json;

namespace {

// The text of an element: texts as they are, anything else in its JSON form.
std::string element_text(const Json& list, std::size_t index) {
    const Json& v = list[index];
    // Strings go first because dump() would put quotes round them. A null gives empty text, which
    // profile_file_type takes to mean every type.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

// Finds out by creating a file in the folder and deleting it again, so each call touches the disk.
bool folder_is_writable(const fs::path& folder) {
    std::random_device rd;
    // Opening the probe truncates a file of the same name; the random number makes it unlikely
    // that the name is taken, also by a second running copy.
    const fs::path probe = folder / (".tessaly-write-probe-" + std::to_string(rd()));
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out) return false;
    }
    // The stream has been closed by the end of the block above, since Windows does not delete a
    // file that is open. A failed deletion is ignored: the folder has already proved writable.
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

// Digits and lower-case letters end a token, so "ISO2" is the token "ISO" followed by the text
// "2".
bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || c == '_';
}

Json field_record(std::string title, std::string display_text, std::string data_type, std::string format,
                  std::string separator, std::string if_absent) {
    Json r = Json::object();
    r["title"] = std::move(title);
    r["display_text"] = std::move(display_text);
    r["data_type"] = std::move(data_type);
    r["format"] = std::move(format);
    r["separator"] = std::move(separator);
    r["if_absent"] = std::move(if_absent);
    return r;
}

} // namespace

fs::path renaming_config_path() {
    const fs::path resources = common::resource_folder();
    std::error_code ec;
    if (!resources.empty() && fs::is_directory(resources, ec) && folder_is_writable(resources))
        return resources / RENAMING_CONFIG_FILE;
    // When the working directory cannot be read, current_path gives an empty path and the result
    // is the bare file name.
    return fs::current_path(ec) / RENAMING_CONFIG_FILE;
}

// Works in two passes: the first looks for a brace word, and the second rewrites the text only if
// one was found. Without that check a format already in strftime terms would have its percent
// signs doubled.
std::string translate_braces_date_format(std::string_view format) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> words{{
        {"{year}", "%Y"},
        {"{month}", "%m"},
        {"{day}", "%d"},
        {"{hour}", "%H"},
        {"{minute}", "%M"},
        {"{second}", "%S"},
    }};
    bool braces = false;
    for (const auto& [word, directive] : words)
        braces = braces || format.find(word) != std::string_view::npos;
    if (!braces) return std::string(format);
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        bool replaced = false;
        for (const auto& [word, directive] : words) {
            // substr shortens itself near the end of the text, so a cut-off word such as "{yea"
            // does not match and is copied as it stands. "5%{day}" becomes "5%%%d".
            if (format.substr(i, word.size()) == word) {
                out += directive;
                i += word.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        // A literal percent sign of the old format must stay literal in strftime terms.
        if (format[i] == '%') out += '%';
        out += format[i++];
    }
    return out;
}

// Walks the template once, with static_start marking the end of the last token. "a-DATETIME.b"
// gives three records in order: the text "a-", a Date field and the text ".b".
Json legacy_field_records(std::string_view naming_template, const Json& parameters) {
    const std::string separator = member_text(parameters, "separator", "_");
    const std::string datetime_format = translate_braces_date_format(
        member_text(parameters, "DATETIME", "{year}{month}{day}_{hour}{minute}"));
    const std::string timestamp_format = member_text(parameters, "TIMESTAMP", "ms");

    Json records = Json::array();
    int counter = 1;
    // Empty text adds no record and uses no number, so two pieces never share a title and the
    // numbering has no gaps.
    const auto add_text = [&](std::string_view text) {
        if (text.empty()) return;
        records.push_back(field_record("Field " + std::to_string(counter) + " (Text)", std::string(text),
                                       "Text", "", "", "Skip"));
        ++counter;
    };
    std::size_t static_start = 0;
    for (std::size_t i = 0; i < naming_template.size();) {
        if (!is_token_char(naming_template[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        // The run is taken as long as possible before it is compared, so a known word counts only
        // when it is the entire run.
        while (end < naming_template.size() && is_token_char(naming_template[end]))
            ++end;
        add_text(naming_template.substr(static_start, i - static_start));
        const std::string token(naming_template.substr(i, end - i));
        std::string type, format, sep = separator;
        if (token == "ORIGINAL_NAME") {
            // The original name carries no separator of its own; the other token types keep the
            // shared one.
            type = "Original Name", sep.clear();
        } else if (token == "DATETIME") {
            type = "Date", format = datetime_format;
        } else if (token == "TIMESTAMP") {
            type = "Timestamp", format = timestamp_format;
        } else {
            // A run that is none of the three known words becomes the key to look up, so capitals
            // meant as plain text also end up here.
            type = "Metadata Key", format = token;
        }
        records.push_back(field_record("Field " + std::to_string(counter) + " (" + type + ")", token, type,
                                       format, sep, "Skip"));
        ++counter;
        i = static_start = end;
    }
    // Text after the last token is still pending here; a template without tokens becomes one Text
    // field.
    add_text(naming_template.substr(static_start));
    return records;
}

// An empty "field_config" list counts as absent and falls through to the template. The defaults
// differ by path: a record here without "if_absent" gets "Skip File", while converted ones carry
// "Skip".
Json profile_field_records(const Json& profile) {
    if (profile.is_object()) {
        const auto it = profile.find("field_config");
        if (it != profile.end() && it->is_array() && !it->empty()) {
            Json records = Json::array();
            for (const auto& f : *it) {
                records.push_back(
                    field_record(member_text(f, "title", "Field"), member_text(f, "display_text", ""),
                                 member_text(f, "data_type", "Text"), member_text(f, "format", ""),
                                 member_text(f, "separator", "_"), member_text(f, "if_absent", "Skip File")));
                // A null extra is dropped as if it were missing, so a reader of the record finds
                // either a real value or no member.
                if (f.is_object())
                    for (const char* key : FIELD_EXTRA_KEYS)
                        if (f.contains(key) && !f.at(key).is_null()) records.back()[key] = f.at(key);
            }
            return records;
        }
    }
    const auto params = profile.is_object() ? profile.value("parameters", Json::object()) : Json::object();
    return legacy_field_records(member_text(profile, "naming_template", "ORIGINAL_NAME"), params);
}

ProfileChain profile_chain(const Json& profile) {
    ProfileChain chain;
    if (!profile.is_object()) return chain;
    if (const auto it = profile.find("transforms"); it != profile.end() && it->is_array())
        chain.transforms = *it;
    // A non-list "transforms" is passed over and leaves the empty list, while the order is read
    // independently of it.
    chain.order = member_text(profile, "counter_order");
    return chain;
}

std::optional<std::string> profile_file_type(const Json& profile) {
    if (!profile.is_object()) return std::nullopt;
    const auto ext = profile.find("file_extensions");
    if (ext == profile.end() || !ext->is_array() || ext->empty()) return std::nullopt;
    std::string first = element_text(*ext, 0);
    if (first.empty()) return std::nullopt;
    // The wildcard keeps its form; other types get a leading dot, so both "jpg" and ".jpg" give
    // ".jpg".
    if (first != "*" && first.front() != '.') first.insert(first.begin(), '.');
    return first;
}

Json stored_file_extensions(const std::string& type) {
    if (type.empty() || type == "All") return Json::array();
    // Json::array makes the one-element list explicit. Only a leading dot is cut, so "*" is stored
    // as ["*"] and profile_file_type reads it back unchanged.
    return Json::array({type.front() == '.' ? type.substr(1) : type});
}

// Clears the map before anything can fail, so after each early return the object holds no
// profiles, not those of an earlier load.
RenamingProfilesLoad RenamingProfiles::load() {
    profiles_ = Json::object();
    RenamingProfilesLoad result;
    std::error_code ec;
    // The link itself is examined, not its target, so a link that points nowhere goes on to the
    // read instead of counting as Missing.
    if (!fs::exists(fs::symlink_status(path_, ec))) return result;
    std::string found_type;
    // The check also notes the JSON type it was shown, because the status for a wrong shape
    // reports that type.
    config::SettingsFile file(common::to_utf8(path_), report_, [&found_type](const Json& value) {
        found_type = value.type_name();
        return config::SettingsFile::same_type_as(Json::object())(value);
    });
    std::optional<Json> read = file.read();
    if (file.wrong_shape()) {
        result.status = RenamingProfilesLoad::Status::NotAnObject;
        result.detail = found_type;
        return result;
    }
    if (file.damaged()) {
        result.status = file.invalid_json() ? RenamingProfilesLoad::Status::InvalidJson
                                            : RenamingProfilesLoad::Status::Unreadable;
        result.detail = file.error();
        return result;
    }
    if (!read) {
        result.status = RenamingProfilesLoad::Status::Empty;
        result.detail = "the file is empty";
        return result;
    }
    profiles_ = std::move(*read);
    result.status = RenamingProfilesLoad::Status::Loaded;
    return result;
}

config::SettingsFile::Saved RenamingProfiles::save() const {
    return config::SettingsFile(common::to_utf8(path_), report_,
                                config::SettingsFile::same_type_as(Json::object()))
        .save(profiles_, 4, false);
}

// The pointer leads into the map in memory, so it must not be kept across load, put or remove.
const Json* RenamingProfiles::find(const std::string& name) const {
    const auto it = profiles_.find(name);
    return it == profiles_.end() ? nullptr : &*it;
}

std::vector<std::string> RenamingProfiles::sorted_names() const {
    std::vector<std::string> names;
    for (const auto& [name, record] : profiles_.items())
        names.push_back(name);
    // Comparison is by byte, so "Zoo" sorts before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> RenamingProfiles::startup_profile() const {
    if (profiles_.empty()) return std::nullopt;
    for (const char* preferred : {"Camera shots", "Custom"})
        if (contains(preferred)) return std::string(preferred);
    return profiles_.begin().key(); // the first written, which need not sort first
}

void RenamingProfiles::put(const std::string& name, const std::optional<std::string>& source_folder,
                           const std::string& file_type, const Json& field_config,
                           const ProfileChain& chain) {
    // Indexing adds a null member for a new name; the next line turns that, or an existing value
    // that is no object, into an empty record.
    Json& record = profiles_[name];
    if (!record.is_object()) record = Json::object();
    record["source_folder"] = source_folder ? Json(*source_folder) : Json(nullptr);
    record["file_extensions"] = stored_file_extensions(file_type);
    record["field_config"] = field_config;
    if (chain.transforms.is_array() && !chain.transforms.empty())
        record["transforms"] = chain.transforms;
    else
        record.erase("transforms");
    if (!chain.order.empty())
        record["counter_order"] = chain.order;
    else
        record.erase("counter_order");
}

// False means there was no such name and nothing changed.
bool RenamingProfiles::remove(const std::string& name) {
    return profiles_.erase(name) > 0;
}

} // namespace tessaly::renaming
