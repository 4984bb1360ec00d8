#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "back_function/automation/config.hpp"

namespace tessaly::automation {

class Rule;

// The watched folders as automation_config.json holds them: the settings model that the
// Automation page and the tray share. Once read, the list in memory is the truth; every change
// is made here and the whole list is written out. Entries it does not understand are kept as
// they are. Used on the GUI thread; the workers read the file, never this object.
class FolderList {
public:
    enum class Change { Reloaded, Settings };

    explicit FolderList(std::string path = DEFAULT_CONFIG_FILE);

    const std::string& path() const { return path_; }
    void set_path(std::string path) { path_ = std::move(path); }

    // Reads the file; a file that is missing or unusable, or whose top level is not a list,
    // gives the empty list.
    void load();
    // Writes the whole list and says so on the console; the error of a failed write (the list
    // stays as it is).
    std::error_code save() const;
    // Where the last save had to keep an unreadable file aside first, once; for the page to say so.
    std::optional<std::string> take_kept_aside() { return std::exchange(kept_aside_, std::nullopt); }

    const Json& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::vector<std::string> paths() const { return listed_paths(entries_); }

    // The folder record of the first entry for `folder` (exact text), or nullptr.
    Json* record(const std::string& folder) { return find_folder_record(entries_, folder); }
    const Json* record(const std::string& folder) const { return find_folder_record(entries_, folder); }
    // The folder's rule list, or nullptr when the folder or a list of rules is missing.
    Json* rules(const std::string& folder);

    // Appends a switched-off folder with the shown frequency and no rules; false when listed.
    bool add_folder(const std::string& folder);
    // Removes every entry for `folder`.
    void remove_folder(const std::string& folder);
    // Appends a new rule ("Extension" "equals" ".txt", "Move", no destination); false without the folder.
    bool add_rule(const std::string& folder);
    // Puts `rule` in place of the rule at `index` of the folder's list; false when there is none.
    bool set_rule(const std::string& folder, std::size_t index, const Rule& rule);
    // Removes the first rule equal to `rule`; rules with equal contents are interchangeable.
    bool remove_rule(const std::string& folder, const Json& rule);
    // Sets "enabled" and "frequency", creating the settings record when missing.
    bool set_settings(const std::string& folder, bool enabled, double minutes);

    // Whether any folder is switched on (the tray's check mark).
    bool any_enabled() const;
    // Switches every folder on or off. A folder without a frequency gets the one the page shows
    // for it, so the workers run as often as the page says.
    void set_all_enabled(bool enabled);

    // Told after load() and set_all_enabled(), so the page showing the list can follow.
    void set_observer(std::function<void(Change)> observer) { observer_ = std::move(observer); }

private:
    void notify(Change change) const;

    std::string path_;
    Json entries_ = Json::array();
    std::function<void(Change)> observer_;
    mutable std::optional<std::string> kept_aside_;
};

} // namespace tessaly::automation
