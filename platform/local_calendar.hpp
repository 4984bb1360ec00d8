#pragma once

#include <ctime>

namespace tessaly::platform {

// The system's thread-safe local-time conversion; false when the moment cannot be converted.
bool local_calendar(std::time_t t, std::tm& out);

} // namespace tessaly::platform
