/*
 * Edits the list of watched folders as JSON in memory, and reads or writes it only as a whole. An
 * entry is an array of the folder's text and its record, an object with "settings" and "rules".
 * The edits look the record up first and return false when it is not there. They change entries_
 * alone: nothing reaches the disk until save() is called.
 */
#include "back_function/automation/folder_list.hpp"

#include "back_function/automation/rule.hpp"
#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/config/profiles.hpp"
#include "back_function/config/settings_file.hpp"

namespace tessaly::automation {

namespace {

// Makes entry[0] and entry[1] readable but does not say what entry[1] is, so code that goes into
// the record tests is_object() itself.
bool is_entry(const Json& entry) {
    return entry.is_array() && entry.size() >= 2 && entry[0].is_string();
}

// The settings record of a folder record, made when missing or not an object.
Json& settings_of(Json& record) {
    // A missing key is inserted as null here, which the next line turns into an object.
    Json& settings = record["settings"];
    if (!settings.is_object()) settings = Json::object();
    return settings;
}

} // namespace

FolderList::FolderList(std::string path) : path_(std::move(path)) {}

void FolderList::load() {
    Json data = config::reading_profs(false, path_, config_shape());
    // Pointers given out earlier by record() or rules() point into the old list and must not be
    // used after this.
    entries_ = data.is_array() ? std::move(data) : Json::array();
    notify(Change::Reloaded);
}

std::error_code FolderList::save() const {
    const auto saved = config::SettingsFile(path_, {}, config_shape()).save(entries_, 1);
    // Overwritten at every save, so a value not fetched with take_kept_aside() before the next one
    // is lost.
    kept_aside_ = saved.kept_aside;
    const auto ec = saved.error;
    if (ec)
        common::print_line("Automation config could not be saved: " + ec.message());
    else
        common::print_line("Automation config saved.");
    return ec;
}

Json* FolderList::rules(const std::string& folder) {
    Json* found = record(folder);
    if (!found || !found->is_object()) return nullptr;
    const auto it = found->find("rules");
    return it != found->end() && it->is_array() ? &*it : nullptr;
}

bool FolderList::add_folder(const std::string& folder) {
    if (record(folder)) return false;
    Json folder_record = Json::object();
    folder_record["settings"] =
        Json{{"enabled", false}, {"frequency", minutes_json(SHOWN_FREQUENCY_MINUTES)}};
    folder_record["rules"] = Json::array();
    entries_.push_back(Json::array({folder, std::move(folder_record)}));
    return true;
}

void FolderList::remove_folder(const std::string& folder) {
    Json kept = Json::array();
    // Entries of another shape are carried over in their place. is_entry() has to come first,
    // since get_ref throws on a value that is not a string.
    for (auto& entry : entries_)
        if (!(is_entry(entry) && entry[0].get_ref<const std::string&>() == folder))
            kept.push_back(std::move(entry));
    entries_ = std::move(kept);
}

bool FolderList::add_rule(const std::string& folder) {
    Json* found = record(folder);
    if (!found || !found->is_object()) return false;
    // A missing "rules" appears as null and becomes a list; a value of any other type is left
    // alone and the rule refused.
    Json& list = (*found)["rules"];
    if (list.is_null()) list = Json::array();
    if (!list.is_array()) return false;
    list.push_back(Rule::made_new().record());
    return true;
}

bool FolderList::set_rule(const std::string& folder, std::size_t index, const Rule& rule) {
    Json* list = rules(folder);
    if (!list || index >= list->size()) return false;
    (*list)[index] = rule.record();
    return true;
}

bool FolderList::remove_rule(const std::string& folder, const Json& rule) {
    Json* list = rules(folder);
    if (!list) return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i] == rule) {
            list->erase(i);
            return true;
        }
    }
    return false;
}

bool FolderList::set_settings(const std::string& folder, bool enabled, double minutes) {
    Json* found = record(folder);
    if (!found || !found->is_object()) return false;
    Json& settings = settings_of(*found);
    settings["enabled"] = enabled;
    settings["frequency"] = minutes_json(minutes);
    return true;
}

bool FolderList::any_enabled() const {
    for (const auto& entry : entries_) {
        if (!is_entry(entry) || !entry[1].is_object()) continue;
        const auto settings = entry[1].find("settings");
        if (settings != entry[1].end() && folder_enabled(*settings)) return true;
    }
    return false;
}

void FolderList::set_all_enabled(bool enabled) {
    for (auto& entry : entries_) {
        if (!is_entry(entry) || !entry[1].is_object()) continue;
        Json& settings = settings_of(entry[1]);
        settings["enabled"] = enabled;
        // Only a missing frequency is filled in; one that is present stays, whatever its value.
        if (!settings.contains("frequency")) settings["frequency"] = minutes_json(SHOWN_FREQUENCY_MINUTES);
    }
    // Told once, after the last folder, so the observer sees the finished list.
    notify(Change::Settings);
}

void FolderList::notify(Change change) const {
    if (observer_) observer_(change);
}

} // namespace tessaly::automation
