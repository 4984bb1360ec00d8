/*
 * Changes the flag under the mutex that waiters hold while testing it, so no wake-up falls between
 * test and sleep. The flag stays set until cleared.
 */
#include "back_function/common/stop_event.hpp"

namespace tessaly::common {

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void Event::clear() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

} // namespace tessaly::common
