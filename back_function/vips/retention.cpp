/*
 * Decides which versions of a file are to be removed and turns that decision into a run plan;
 * nothing is deleted here. A policy is read from JSON, with a file's own plan going before the one
 * in the settings. The planner then walks the versions from newest to oldest, thinning them by age
 * and after that by count and size. The removals point into the caller's version list, which must
 * stay alive and unchanged until the run plan has been built.
 */
#include "back_function/vips/retention.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "back_function/common/paths.hpp"
#include "platform/file_identity.hpp"

namespace tessaly::vips {

namespace {

constexpr std::int64_t DAY = 86400;

// Fractions are cut off and the value is held between 0 and 100000: -3 gives 0 and 2.9 gives 2.
// The upper bound also keeps the cast and the later products, such as months times 30, within int.
int int_member(const config::Json& j, const char* key, int fallback) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return v < 0 ? 0 : v > 100000 ? 100000 : static_cast<int>(v);
}

} // namespace

// Each member is read by itself, so one that is missing or of the wrong type keeps its default
// without spoiling the rest.
RetentionPolicy policy_from(const config::Json& retention) {
    RetentionPolicy p;
    if (!retention.is_object()) return p;
    if (const auto it = retention.find("enabled"); it != retention.end() && it->is_boolean())
        p.enabled = it->get<bool>();
    p.every_days = int_member(retention, "every_days", p.every_days);
    p.daily_weeks = int_member(retention, "daily_weeks", p.daily_weeks);
    p.weekly_months = int_member(retention, "weekly_months", p.weekly_months);
    p.max_versions = int_member(retention, "max_versions", p.max_versions);
    if (const auto it = retention.find("max_gb"); it != retention.end() && it->is_number())
        p.max_gb = std::max(0.0, it->get<double>());
    return p;
}

config::Json policy_json(const RetentionPolicy& p) {
    return config::Json{{"enabled", p.enabled},           {"every_days", p.every_days},
                        {"daily_weeks", p.daily_weeks},   {"weekly_months", p.weekly_months},
                        {"max_versions", p.max_versions}, {"max_gb", p.max_gb}};
}

// The two plans are not merged. A record with its own `retention` object, even an empty or
// disabled one, hides the settings' plan, and members it lacks take the defaults.
RetentionPolicy policy_for(const config::Json& record, const config::Json& settings) {
    if (record.is_object())
        if (const auto it = record.find("retention"); it != record.end() && it->is_object())
            return policy_from(*it);
    if (settings.is_object())
        if (const auto it = settings.find("retention"); it != settings.end() && it->is_object())
            return policy_from(*it);
    return {};
}

// Expects `versions` oldest first, and `now` on the same scale as their `wall` times. `enabled` is
// not looked at here, so the caller has to check it.
std::vector<Removal> plan_retention(const std::vector<Version>& versions, const RetentionPolicy& policy,
                                    std::int64_t now) {
    std::vector<Removal> removals;
    if (versions.empty()) return removals;
    // The spans follow one another: with 7 days, 4 weeks and 6 months the limits lie 7, 35 and 215
    // days before `now`, a month counting as 30 days.
    const std::int64_t every_until = now - policy.every_days * DAY;
    const std::int64_t daily_until = every_until - policy.daily_weeks * 7 * DAY;
    const std::int64_t weekly_until = daily_until - policy.weekly_months * 30 * DAY;
    // Days and weeks counted on the wall clock; a week starts on Monday (1970-01-01 was a Thursday).
    const auto day_of = [](std::int64_t t) { return t >= 0 ? t / DAY : (t - DAY + 1) / DAY; };
    // Adding 3 moves the week's start to Monday: day 3, a Sunday, gives 6 / 7 = 0 and day 4 gives
    // 7 / 7 = 1. The negative branches round down, as plain division would round towards zero.
    const auto week_of = [&](std::int64_t t) {
        const auto d = day_of(t) + 3;
        return d >= 0 ? d / 7 : (d - 6) / 7;
    };

    std::set<std::int64_t> days_kept, weeks_kept;
    std::set<std::uint64_t> stored;
    std::uint64_t stored_bytes = 0;
    int kept = 0;
    const double limit_bytes = policy.max_gb * 1e9;
    std::vector<Removal> newest_first;
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        const Version& v = *it;
        std::string reason;
        if (it == versions.rbegin()) {
            // the newest is always kept
        } else if (v.wall >= every_until) {
        } else if (v.wall >= daily_until) {
            // The walk goes from the newest back, so the first version met on a day is that day's
            // latest, and the insert fails for the older ones.
            if (!days_kept.insert(day_of(v.wall)).second) reason = "a newer version of the same day is kept";
        } else if (v.wall >= weekly_until) {
            if (!weeks_kept.insert(week_of(v.wall)).second)
                reason = "a newer version of the same week is kept";
        } else {
            reason = "older than the plan keeps";
        }
        if (reason.empty() && it != versions.rbegin()) {
            // Versions that share an inode take their space once, so a further one adds nothing. A
            // limit of 0 means no limit. With 1 GB, a newest version of 700 MB and then one of 400
            // MB, the second is removed, yet an older one of 200 MB still fits.
            const std::uint64_t extra = stored.contains(v.inode) ? 0 : v.size;
            if (policy.max_versions > 0 && kept >= policy.max_versions)
                reason = "more than " + std::to_string(policy.max_versions) + " versions";
            else if (policy.max_gb > 0 && static_cast<double>(stored_bytes + extra) > limit_bytes) {
                char text[48];
                std::snprintf(text, sizeof text, "more than %g GB", policy.max_gb);
                reason = text;
            }
        }
        if (reason.empty()) {
            ++kept;
            if (stored.insert(v.inode).second) stored_bytes += v.size;
        } else {
            newest_first.push_back({&v, std::move(reason)});
        }
    }
    // Turned round so that the removals come oldest first, like the input.
    removals.assign(newest_first.rbegin(), newest_first.rend());
    return removals;
}

runs::RunPlan prune_plan(const std::vector<std::pair<std::string, std::vector<Removal>>>& removals) {
    runs::RunPlan plan;
    plan.tool = "vips";
    plan.settings = config::Json{{"action", "prune"}};
    for (const auto& [file, list] : removals)
        for (const auto& r : list) {
            runs::PlannedOperation op;
            op.kind = runs::OperationKind::Trash;
            op.source = r.version->path;
            op.label = "version of " + file;
            op.reason = r.reason;
            // Taken while planning, so the plan carries the identity each version had when it was
            // chosen.
            op.expected = platform::read_file_identity(common::to_path(r.version->path));
            plan.operations.push_back(std::move(op));
        }
    return plan;
}

} // namespace tessaly::vips
