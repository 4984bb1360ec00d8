/*
 * Lists the desktop folder and applies the configured rules in order, deciding which rule gets
 * which file and which slot an icon goes to. The deciding is done here and the acting is left to a
 * RunSteps object, so a real run and its preview follow the same path. walk_rules finds the icon
 * list, then hands each rule to a RuleWalker, which moves files to a folder or fills a zone's
 * grid. Both ways read and extend the caller's WalkState: a name in moved or positioned is closed
 * to later rules, while a file that failed stays open to them. Damaged configuration records throw
 * and end the walk, with the state kept up to that point.
 */
#include "back_function/desktop/rule_walk.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "back_function/common/file_name.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/still_written.hpp"
#include "back_function/desktop/rule_match.hpp"

namespace tessaly::desktop {
namespace fs = std::filesystem;

namespace {

// Pins a coordinate beyond the range of int to its nearest end instead of letting it wrap: with a
// 32-bit int, 3000000000 becomes 2147483647.
int to_int(long long v) {
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A fraction is cut towards zero, so 99.9 gives 99 and -1.5 gives -1. A number written as text,
// such as "100", throws.
long long whole_number(const Json& v, const std::string& what) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float() && std::isfinite(v.get<double>())) return static_cast<long long>(v.get<double>());
    throw std::runtime_error(what + " is not a number: " + config::json_text(v, 0));
}

// A missing destination gives an empty text and is left to the caller's lookup, while one of
// another type, null included, throws and so ends the run.
std::string destination_of(const Json& rule, std::size_t number) {
    if (!rule.is_object()) throw std::runtime_error("rule " + std::to_string(number) + " is not an object");
    const auto it = rule.find("destination");
    if (it == rule.end()) return "";
    if (!it->is_string())
        throw std::runtime_error("rule " + std::to_string(number) + " has a destination that is not a text");
    return it->get<std::string>();
}

// Two corners and the distance between slots, in the units of the icon positions. The defaults
// span 100 by 100 with a spacing of 100, which is room for one icon.
struct Zone {
    std::string name;
    long long x1 = 0, y1 = 0, x2 = 100, y2 = 100;
    long long spacing = 100;
};

// Reads a zone's record, keeping the defaults for absent coords or spacing. The name is for
// messages and the report, and falls back on the key; slots are counted under the key, so renaming
// a zone does not affect them.
Zone zone_of(const std::string& key, const Json& record) {
    if (!record.is_object()) throw std::runtime_error("zone '" + key + "' is not an object");
    Zone zone;
    const auto name = record.find("name");
    zone.name = name != record.end() && name->is_string() ? name->get<std::string>() : key;
    if (const auto coords = record.find("coords"); coords != record.end()) {
        if (!coords->is_array() || coords->size() != 4)
            throw std::runtime_error("zone '" + zone.name + "' has coords that are not four numbers");
        zone.x1 = whole_number((*coords)[0], "a coordinate of zone '" + zone.name + "'");
        zone.y1 = whole_number((*coords)[1], "a coordinate of zone '" + zone.name + "'");
        zone.x2 = whole_number((*coords)[2], "a coordinate of zone '" + zone.name + "'");
        zone.y2 = whole_number((*coords)[3], "a coordinate of zone '" + zone.name + "'");
    }
    if (const auto spacing = record.find("spacing"); spacing != record.end())
        zone.spacing = whole_number(*spacing, "the spacing of zone '" + zone.name + "'");
    return zone;
}

// Files the desktop shows no icon for: hidden ones (a document's lock file, the program's own
// temporary files) and editors' backups ending in "~". Rules neither place nor move them.
bool is_hidden_desktop_name(const std::string& name) {
    return common::is_hidden_name(name) || name.ends_with('~');
}

// A missing or null field reads as empty and a value that is not a text as its JSON, so the number
// 1024 shows as 1024. Nothing here throws over a field's type.
std::string text_of(const Json& rule, const char* key) {
    const auto it = rule.find(key);
    if (it == rule.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : config::json_text(*it, 0);
}

} // namespace

DesktopListing list_desktop(const fs::path& desktop) {
    const auto failed = [&desktop](const std::error_code& ec) {
        return std::runtime_error("cannot list the desktop folder '" + common::to_utf8(desktop) +
                                  "': " + ec.message());
    };
    std::error_code ec;
    fs::directory_iterator it(desktop, ec);
    if (ec) throw failed(ec);
    DesktopListing listing;
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // check after the loop is the one that catches it. Without that check a half-read folder would
    // pass for a complete listing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw failed(ec);
        // Kept apart from ec: an entry whose type cannot be read is passed over as not a regular
        // file and does not end the listing.
        std::error_code type_ec;
        // Tested before the type, so a hidden folder is reported as hidden and not as a folder.
        if (is_hidden_desktop_name(common::to_utf8(it->path().filename())))
            listing.passed_over.emplace_back(it->path(), "hidden: the desktop shows no icon for it");
        else if (it->is_regular_file(type_ec))
            listing.files.push_back(it->path());
        else if (it->is_directory(type_ec))
            listing.passed_over.emplace_back(it->path(), "a folder: rules act on files only");
        else
            listing.passed_over.emplace_back(it->path(), "not a regular file");
    }
    if (ec) throw failed(ec);
    // Name order makes the slots a zone hands out the same on every system and every run.
    const auto by_name = [](const auto& a, const auto& b) { return a.filename() < b.filename(); };
    std::sort(listing.files.begin(), listing.files.end(), by_name);
    std::sort(listing.passed_over.begin(), listing.passed_over.end(),
              [&](const auto& a, const auto& b) { return by_name(a.first, b.first); });
    return listing;
}

// The value is quoted whatever its type: a size rule reads Size greater than "1024". A rule that
// is not an object gives an empty text.
std::string rule_test_text(const Json& rule) {
    if (!rule.is_object()) return "";
    return text_of(rule, "criterion") + " " + text_of(rule, "operator") + " \"" + text_of(rule, "value") +
           "\"";
}

namespace {

// One walk over the rules: the desktop's icons as last read, the slots each zone has handed out,
// and the rule warnings already given.
class RuleWalker {
public:
    // Reads the icons once at the start. The files, steps and state are held by reference and must
    // outlive the walker.
    RuleWalker(const std::vector<fs::path>& files, RunSteps& steps, WalkState& state, std::stop_token stop,
               platform::ListViewHandle handle)
        : files_(files), steps_(steps), state_(state), stop_(std::move(stop)), handle_(handle),
          items_(steps.read_items(handle)) {}

    // The rule's files that no rule before it has placed or moved.
    std::vector<fs::path> candidates_of(const Json& rule) {
        std::vector<fs::path> candidates;
        for (const auto& file : files_) {
            const std::string name = common::to_utf8(file.filename());
            // Ownership is checked before the match, so a file already taken is not tested again.
            // The first rule that succeeds with a file keeps it.
            if (state_.positioned.contains(name) || state_.moved.contains(name)) continue;
            if (matches_rule(file, rule, warn_once_)) candidates.push_back(file);
        }
        return candidates;
    }

    // A rule whose destination is a folder moves its files there, but none still being written.
    void move_to_folder(const RuleAt& at, const std::string& prefix) {
        std::vector<fs::path> candidates;
        for (auto& file : candidates_of(*at.rule)) {
            // A file left waiting is not marked as moved, so a later rule may still take it. A
            // zone rule does not make this check, since placing an icon leaves the file where it
            // is.
            if (!common::seems_still_written(file, now_, state_.unchanged)) {
                candidates.push_back(std::move(file));
                continue;
            }
            const std::string name = common::to_utf8(file.filename());
            state_.left_because[name] = prefix + common::STILL_BEING_WRITTEN + "; taken at a later run";
            steps_.waiting(name,
                           "… " + name + " - " + common::STILL_BEING_WRITTEN + ", left for a later run");
        }
        // Without this, a rule with nothing to move would still reach the move step and leave an
        // empty entry in the report.
        if (candidates.empty()) return;
        auto outcomes = steps_.move(candidates, at);
        for (const auto& outcome : outcomes) {
            if (!outcome.success) {
                const std::string error = outcome.error.value_or("unknown error");
                steps_.not_moved(outcome.file_name, "✗ " + outcome.file_name + " - not moved to '" +
                                                        at.destination + "': " + error);
                // A later rule that also fails with this file overwrites the reason, so the last
                // one stands.
                state_.left_because[outcome.file_name] = prefix + "not moved: " + error;
                continue;
            }
            state_.moved.insert(outcome.file_name);
            items_stale_ = true;
        }
        // Rules with the same destination text share one entry, with their outcomes one after the
        // other.
        auto& entry = state_.report["Folder: " + at.destination];
        entry.insert(entry.end(), outcomes.begin(), outcomes.end());
    }

    // A rule whose destination is a zone places its files' icons in the zone's next free slots.
    void place_in_zone(const RuleAt& at, const Zone& zone, const std::vector<fs::path>& candidates,
                       const std::string& prefix) {
        // Laid out before any icon is touched, so a spacing of 0 throws with nothing of this rule
        // placed.
        const ZoneGrid grid = zone_grid(zone.x2 - zone.x1, zone.y2 - zone.y1, zone.spacing);
        if (items_stale_) {
            // Files moved off the desktop shift the indices of the icons after them.
            items_ = steps_.read_items(handle_);
            items_stale_ = false;
        }
        std::vector<Outcome> placements;
        // A reference into the map, starting at 0 for a zone's first use, so the count goes on
        // with the next rule for the same zone.
        long long& slot = used_slots_[at.destination];
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (stop_.stop_requested()) break;
            const fs::path& file = candidates[i];
            // Slots fill a row from left to right, then the next row. With 3 columns, slot 4 is
            // row 1, column 1; for a zone at 10, 20 with spacing 100 that is the position 110,
            // 120.
            const long long row = slot / grid.columns;
            const long long column = slot % grid.columns;
            // The grid is full. The remaining files get a reason but no outcome in the report, and
            // stay open to later rules.
            if (row >= grid.rows) {
                steps_.warn("Warning: Not enough space in zone '" + zone.name + "' for all files");
                for (std::size_t j = i; j < candidates.size(); ++j)
                    state_.left_because[common::to_utf8(candidates[j].filename())] =
                        prefix + "no free slot left in zone '" + zone.name + "'";
                break;
            }
            // The slot is used up before the result is known, so an icon that is missing or
            // refuses to move leaves a gap. The files after it keep the slots they would have had
            // if it had worked, which keeps a preview in step with the run.
            ++slot;
            const int x = to_int(zone.x1 + column * zone.spacing);
            const int y = to_int(zone.y1 + row * zone.spacing);
            placements.push_back(place(file, x, y, at, zone, prefix));
        }
        // Reached after a stop or a full zone too, so what was placed until then is reported.
        auto& entry = state_.report[zone.name];
        entry.insert(entry.end(), placements.begin(), placements.end());
    }

private:
    // Places one icon and gives its outcome with the intended position, even on failure. A name
    // enters positioned just when the step reports success; otherwise the reason is noted and
    // later rules may try the file.
    Outcome place(const fs::path& file, int x, int y, const RuleAt& at, const Zone& zone,
                  const std::string& prefix) {
        const std::string name = common::to_utf8(file.filename());
        const auto item = items_.find(name);
        if (item == items_.end()) {
            steps_.log("✗ " + name + " - not found in desktop items");
            state_.left_because[name] = prefix + "the desktop shows no icon named '" + name + "'";
            return {name, false, std::nullopt, x, y};
        }
        const bool placed = steps_.place(handle_, file, item->second, x, y, at, zone.name);
        if (placed) {
            state_.positioned.insert(name);
        } else {
            steps_.log("✗ " + name + " - failed to set position");
            state_.left_because[name] = prefix + "its icon could not be placed";
        }
        return {name, placed, std::nullopt, x, y};
    }

    const std::vector<fs::path>& files_;
    RunSteps& steps_;
    WalkState& state_;
    const std::stop_token stop_;
    const platform::ListViewHandle handle_;
    platform::DesktopItems items_;
    bool items_stale_ = false;
    // Taken once, so the files of all rules are measured against the same moment however long the
    // run lasts.
    const std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
    std::map<std::string, long long> used_slots_; // per zone, so later rules go on after earlier ones
    // A rule that cannot be tested says so once per run, not once per file.
    std::set<std::string> warned_;
    // Captures this, so a copied or moved walker would still call back into the old one; keep it
    // where it was built.
    const WarningSink warn_once_ = [this](const std::string& line) {
        if (warned_.insert(line).second) steps_.warn(line);
    };
};

} // namespace

void walk_rules(const Json& desktop_config, const std::vector<fs::path>& files, RunSteps& steps,
                WalkState& state, std::stop_token stop) {
    // Without the icon list no rule is applied, not even one that moves files to a folder.
    const auto handle = steps.find_list_view();
    if (!handle) {
        steps.warn("Error: Could not find desktop ListView");
        return;
    }
    state.list_view_found = true;
    steps.log("Desktop ListView handle: " + std::to_string(*handle));
    RuleWalker walker(files, steps, state, stop, *handle);

    // Named objects, because zones and rules are references that may bind to them for the whole
    // walk. An absent section counts as empty, while one of the wrong type throws.
    const Json no_zones = Json::object();
    const Json no_rules = Json::array();
    const Json& zones = desktop_config.contains("desktop_zones") ? desktop_config["desktop_zones"] : no_zones;
    const Json& rules = desktop_config.contains("desktop_rules") ? desktop_config["desktop_rules"] : no_rules;
    if (!zones.is_object()) throw std::runtime_error("desktop_zones is not an object");
    if (!rules.is_array()) throw std::runtime_error("desktop_rules is not a list");

    for (std::size_t rule_idx = 0; rule_idx < rules.size() && !stop.stop_requested(); ++rule_idx) {
        const Json& rule = rules[rule_idx];
        // Points into the configuration without copying the rule. A damaged rule throws here,
        // after the rules before it have taken effect.
        const RuleAt at{rule_idx + 1, &rule, destination_of(rule, rule_idx + 1)};
        const std::string prefix = "rule " + std::to_string(at.number) + ": ";
        // The folder test comes first, so a destination that is both a valid path and a zone's key
        // is treated as a folder.
        if (is_valid_path(at.destination)) {
            walker.move_to_folder(at, prefix);
            steps.log("");
        } else if (!zones.contains(at.destination)) {
            steps.warn("Rule " + std::to_string(at.number) + ": Destination '" + at.destination +
                       "' is neither a zone nor a valid path (skipping)");
        } else {
            // The zone is read before files are matched, so a damaged zone record ends the run
            // even when no file fits the rule. A spacing of 0 shows up later, when there is an
            // icon to place.
            const Zone zone = zone_of(at.destination, zones[at.destination]);
            const auto candidates = walker.candidates_of(rule);
            if (!candidates.empty()) {
                walker.place_in_zone(at, zone, candidates, prefix);
                steps.log("");
            }
        }
        // Skipped rules and rules without files count as well, so the count reaches the total
        // unless the walk is stopped or throws.
        steps.progress(rule_idx + 1, rules.size());
    }

    // Also reached after a stop request, so icons placed until then are refreshed; an exception
    // bypasses it.
    steps.refresh(*handle);
}

} // namespace tessaly::desktop
