#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::automation {

// One thing a worker did to a file, or failed to do.
struct Activity {
    std::chrono::system_clock::time_point when;
    std::string folder;    // the watched folder
    std::size_t rule = 0;  // the rule's number, from 1
    std::string rule_text; // what the rule tests: "Extension equals .txt"
    std::string action;    // "Move", "Rename", "Delete"
    std::string file;      // the file's name before the action
    std::string outcome;   // where it went, or the reason it did not
    bool failed = false;
    // Left for a later pass (the file is still being written): told once, not at every pass.
    bool waiting = false;
    // How often this failure happened: the same failure at later passes replaces its entry with
    // a higher count, so one file that cannot be moved does not push every other action out.
    int times = 1;
};

// Whether `b` is `a` again: the same failure of the same rule on the same file.
bool same_failure(const Activity& a, const Activity& b);
// Whether both tell that the same file of the same folder waits for a later pass.
bool same_wait(const Activity& a, const Activity& b);

// The last `capacity` actions (a repeated failure counted once, a file waiting for a later pass
// told once until something is done to it) of the automation workers, newest last.
// Workers record from their own threads; the listener is told on the recording thread (the Automation page
// hands each record on to the GUI thread) and never after set_listener({}) has returned.
class ActivityLog {
public:
    static constexpr std::size_t capacity = 200;

    void record(Activity activity);
    std::vector<Activity> recent() const;
    void clear();
    // Sets the listener and gives what was recorded before it, so nothing falls between the two.
    std::vector<Activity> set_listener(std::function<void(const Activity&)> listener);

private:
    mutable std::mutex mutex_;
    std::deque<Activity> recent_;
    std::function<void(const Activity&)> listener_;
};

} // namespace tessaly::automation
