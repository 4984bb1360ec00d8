#pragma once

#include <string_view>

namespace tessaly::automation {

// The automation engine's leveled log: "LEVEL:root:message" lines on standard error,
// shown from the threshold up (warning by default, so info lines are hidden).
enum class Level { Info = 20, Warning = 30, Error = 40 };

void set_log_threshold(Level level);
Level log_threshold();
bool log_enabled(Level level);

void log(Level level, std::string_view message);
inline void log_info(std::string_view message) {
    log(Level::Info, message);
}
inline void log_warning(std::string_view message) {
    log(Level::Warning, message);
}
inline void log_error(std::string_view message) {
    log(Level::Error, message);
}

} // namespace tessaly::automation
