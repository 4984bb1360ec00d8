#include "back_function/automation/activity_log.hpp"

namespace tessaly::automation {

void ActivityLog::record(Activity activity) {
    std::lock_guard lock(mutex_);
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
