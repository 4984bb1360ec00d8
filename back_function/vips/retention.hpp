#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/run_plan.hpp"
#include "back_function/vips/versions.hpp"

namespace tessaly::vips {

// Which versions to keep: every version for `every_days`, then one a day for `daily_weeks`, then
// one a week for `weekly_months` (of 30 days), and of those at most `max_versions` and at most
// `max_gb` gigabytes of stored content, the newest first. Off until the user switches it on;
// the newest version is always kept.
struct RetentionPolicy {
    bool enabled = false;
    int every_days = 7;
    int daily_weeks = 4;
    int weekly_months = 12;
    int max_versions = 100; // 0: no limit
    double max_gb = 10.0;   // 0: no limit
};

// The policy kept under "retention" of the VIP settings, or of one file's record, which wins
// when present. Members missing or of another type take the defaults above.
RetentionPolicy policy_from(const config::Json& retention);
config::Json policy_json(const RetentionPolicy& policy);
// The policy that applies to a file: its record's "retention", else the one for all files.
RetentionPolicy policy_for(const config::Json& record, const config::Json& settings);

struct Removal {
    const Version* version;
    std::string reason;
};

// The versions (oldest first, as list_versions gives them) that the policy would remove at the
// wall time `now`, with the reason for each. An enabled flag is not looked at: the plan can be
// shown before the policy is switched on.
std::vector<Removal> plan_retention(const std::vector<Version>& versions, const RetentionPolicy& policy,
                                    std::int64_t now);

// The removals as a run plan of the tool "vips": each copy into the recycle bin, checked at the
// moment of the operation to be the copy that was listed.
runs::RunPlan prune_plan(const std::vector<std::pair<std::string, std::vector<Removal>>>& removals);

} // namespace tessaly::vips
