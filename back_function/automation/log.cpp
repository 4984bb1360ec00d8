/*
 * Writes leveled lines through log(), which drops those below one threshold shared by the whole
 * process. For repeating failures it also remembers the last message of each subject. The
 * threshold is atomic and the table has a mutex, so several threads may log at once.
 */
#include "back_function/automation/log.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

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
    // With the threshold at Warning (30), Info (20) is dropped and Error (40) is written.
    return static_cast<int>(level) >= static_cast<int>(g_threshold.load());
}

namespace {

// Bounded: past this many subjects failing at once, the oldest knowledge goes and a line repeats.
constexpr std::size_t kMaxSubjects = 10000;

struct LastErrors {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> by_subject;
};

LastErrors& last_errors() {
    static LastErrors errors;
    return errors;
}

} // namespace

void log_error_once(const std::string& subject, std::string_view message) {
    {
        auto& errors = last_errors();
        std::lock_guard lock(errors.mutex);
        // A new subject starts with an empty text, so its first non-empty message counts as
        // different.
        auto& last = errors.by_subject[subject];
        if (last == message) return;
        if (errors.by_subject.size() > kMaxSubjects) {
            // The new subject is already counted, so the 10001st empties the table and stays as
            // its only entry. clear() destroys what `last` refers to, hence the fresh insertion.
            errors.by_subject.clear();
            errors.by_subject[subject] = std::string(message);
        } else {
            last = std::string(message);
        }
    }
    // Written after the lock is released, so slow output does not hold up other threads.
    log_error(message);
}

void forget_error(const std::string& subject) {
    auto& errors = last_errors();
    std::lock_guard lock(errors.mutex);
    errors.by_subject.erase(subject);
}

void log(Level level, std::string_view message) {
    if (!log_enabled(level)) return;
    std::string line(level_name(level));
    line.append(":root:").append(message);
    common::print_error_line(line);
}

} // namespace tessaly::automation
