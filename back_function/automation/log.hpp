#pragma once

#include <string>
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

// An error about one thing (`subject`: an action and its file), written only when its message is not
// the one last written for that subject: a failure that repeats at every pass is one line, and a
// new reason is told. forget_error() after a success, so that a later failure is told again.
void log_error_once(const std::string& subject, std::string_view message);
void forget_error(const std::string& subject);

} // namespace tessaly::automation
