#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/run_plan.hpp"
#include "platform/desktop_list_view.hpp"

namespace tessaly::desktop {

struct DesktopPlanOptions {
    std::stop_token stop; // looked at between rules; a stopped plan is incomplete
    // Told after each rule: the rules gone through and their number.
    std::function<void(std::size_t, std::size_t)> progress;
    // As WalkState::unchanged: the page's preview gives the supervisor's own wait.
    std::chrono::duration<double> unchanged{0};
};

// What one organizer run with the parsed desktop_config.json would do now, without doing it: each
// folder it would make, each move into a rule's folder and each icon it would put into a zone's
// slot, with the rule that chose it ("rule 2") and what the rule tests; each file of the desktop
// it leaves alone with the reason; and, as cautions, the rules it skips or cannot test. It goes
// through the same listing, matching, ownership and slots as organize_desktop, and reads the
// desktop's icons but places none. A move the system will refuse (no right to write there) and an
// icon the desktop refuses to move cannot be foreseen. Throws when the configuration is not an
// object or the desktop folder cannot be listed.
runs::RunPlan plan_desktop_run(const config::Json& desktop_config, platform::DesktopListView& view,
                               const std::filesystem::path& desktop_folder,
                               const DesktopPlanOptions& options = {});

} // namespace tessaly::desktop
