/*
 * Keeps a bounded, thread-safe list of what the workers did and tells one listener of each new
 * entry. Recording first drops or clears waiting entries, then folds a repeated failure into one,
 * then appends and trims. One mutex guards both list and listener.
 */
#include "back_function/automation/activity_log.hpp"

#include <algorithm>

namespace tessaly::automation {

// The outcome is compared too, so a failure with a new reason gets its own entry; time and count
// are not.
bool same_failure(const Activity& a, const Activity& b) {
    return a.failed && b.failed && a.folder == b.folder && a.rule == b.rule && a.action == b.action &&
           a.file == b.file && a.outcome == b.outcome;
}

bool same_wait(const Activity& a, const Activity& b) {
    return a.waiting && b.waiting && a.folder == b.folder && a.file == b.file;
}

void ActivityLog::record(Activity activity) {
    std::lock_guard lock(mutex_);
    if (activity.waiting) {
        if (std::any_of(recent_.begin(), recent_.end(),
                        [&](const Activity& a) { return same_wait(a, activity); }))
            return;
    } else {
        // Once acted on, the file may wait again later (a new download of the same name) and is told again.
        std::erase_if(recent_, [&](const Activity& a) {
            return a.waiting && a.folder == activity.folder && a.file == activity.file;
        });
    }
    if (activity.failed) {
        const auto earlier = std::find_if(recent_.begin(), recent_.end(),
                                          [&](const Activity& a) { return same_failure(a, activity); });
        if (earlier != recent_.end()) {
            // A third identical failure replaces the entry counting 2 with one counting 3, now the
            // newest.
            activity.times = earlier->times + 1;
            recent_.erase(earlier);
        }
    }
    recent_.push_back(std::move(activity));
    if (recent_.size() > capacity) recent_.pop_front();
    // Told under the lock, so a listener being removed is never called afterwards.
    if (listener_) listener_(recent_.back());
}

std::vector<Activity> ActivityLog::recent() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

void ActivityLog::clear() {
    std::lock_guard lock(mutex_);
    recent_.clear();
}

std::vector<Activity> ActivityLog::set_listener(std::function<void(const Activity&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    return {recent_.begin(), recent_.end()};
}

} // namespace tessaly::automation
