/*
 * Filters messages through one process-wide atomic threshold, so threads may log while another
 * changes the level, and hands the lines that pass to the console helper.
 */
#include "back_function/automation/log.hpp"

#include <atomic>
#include <string>

#include "back_function/common/console.hpp"

namespace tessaly::automation {
namespace {

std::atomic<Level> g_threshold{Level::Warning};

const char* level_name(Level level) {
    switch (level) {
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    }
    return "ERROR";
}

} // namespace

void set_log_threshold(Level level) {
    g_threshold = level;
}
Level log_threshold() {
    return g_threshold;
}
bool log_enabled(Level level) {
    // Compares the enum's numbers: at the default threshold Warning (30), Info (20) is dropped and
    // Error (40) passes.
    return static_cast<int>(level) >= static_cast<int>(g_threshold.load());
}

void log(Level level, std::string_view message) {
    if (!log_enabled(level)) return;
    std::string line(level_name(level));
    line.append(":root:").append(message);
    common::print_error_line(line);
}

} // namespace tessaly::automation
