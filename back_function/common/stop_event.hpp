#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tessaly::common {

// A settable flag that threads can wait on; every wait also ends at once when the
// caller's stop token is triggered, so long pauses never hold up a shutdown.
class Event {
public:
    void set();
    void clear();
    bool is_set() const;

    // Waits until the event is set, the timeout passes or a stop is requested.
    // Returns whether the event is set.
    template <class Rep, class Period>
    bool wait_for(std::stop_token stop, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, stop, timeout, [this] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool set_ = false;
};

// Sleeps for `duration` unless a stop is requested first. Returns false when stopped.
template <class Rep, class Period>
bool sleep_for(std::stop_token stop, std::chrono::duration<Rep, Period> duration) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace tessaly::common
