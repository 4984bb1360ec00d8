#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/desktop/organize.hpp"
#include "platform/desktop_list_view.hpp"

namespace tessaly::desktop {

// The desktop folder's entries as a run sees them: the regular files the rules test, in name
// order, and the entries no rule ever takes, with the reason.
struct DesktopListing {
    std::vector<std::filesystem::path> files;
    std::vector<std::pair<std::filesystem::path, std::string>> passed_over;
};
// Throws when the folder cannot be listed.
DesktopListing list_desktop(const std::filesystem::path& desktop);

// The rule being applied, as the run and its preview name it.
struct RuleAt {
    std::size_t number = 0; // from 1
    const Json* rule = nullptr;
    std::string destination;
};
// What a rule tests, for people: Extension equals ".png".
std::string rule_test_text(const Json& rule);

// What a run does at each step. The run acts on the desktop; its preview only notes what would
// be done. Everything else, the order of rules and files, the matching, which rule owns a file,
// the slots of a zone, is decided once, by walk_rules, for both.
class RunSteps {
public:
    virtual ~RunSteps() = default;
    // A console line that only tells what goes on.
    virtual void log(const std::string& line) = 0;
    // A line about the rules or the desktop that the user should hear of, once per run.
    virtual void warn(const std::string& line) = 0;
    virtual std::optional<platform::ListViewHandle> find_list_view() = 0;
    virtual platform::DesktopItems read_items(platform::ListViewHandle handle) = 0;
    // Moves the files into the rule's folder; one outcome per file, in order.
    virtual std::vector<Outcome> move(const std::vector<std::filesystem::path>& files,
                                      const RuleAt& rule) = 0;
    // Puts the file's icon (item `index`) at (x, y) of the zone; true when it is there.
    virtual bool place(platform::ListViewHandle handle, const std::filesystem::path& file, int index, int x,
                       int y, const RuleAt& rule, const std::string& zone_name) = 0;
    virtual void refresh(platform::ListViewHandle handle) = 0;
    // Told after each rule.
    virtual void progress(std::size_t /*rules_done*/, std::size_t /*rules*/) {}
    // A file the rule would move is left for a later run: a program still writes it.
    virtual void waiting(const std::string& /*file_name*/, const std::string& line) { log(line); }
    // A file the rule could not move, with the line that says why.
    virtual void not_moved(const std::string& /*file_name*/, const std::string& line) { log(line); }
};

// Where a run stands; kept by the caller, so that it still tells what was done when a rule ends
// the run with an exception.
struct WalkState {
    RunReport report;
    std::set<std::string> positioned;
    std::set<std::string> moved;
    // File name -> why the last rule that took it up left it where it is.
    std::map<std::string, std::string> left_because;
    bool list_view_found = false;
    // A file changed less than this before the run is left for a later one; the supervisor's runs
    // and their preview set it from desktop_settings (common::unchanged_time).
    std::chrono::duration<double> unchanged{0};
};

// Applies the rules of a parsed desktop_config.json once to `files` through `steps`. Throws when
// the run cannot go on (a zone with spacing 0, a damaged record); a stop request ends it between
// two rules or two icons.
void walk_rules(const Json& desktop_config, const std::vector<std::filesystem::path>& files, RunSteps& steps,
                WalkState& state, std::stop_token stop = {});

} // namespace tessaly::desktop
