#pragma once

#include <chrono>

namespace tessaly::journald {

// Seconds on the monotonic clock, for pacing and the ages of cached answers.
inline double steady_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace tessaly::journald
