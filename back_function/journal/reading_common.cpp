// What the path resolver shares with the classifier and the event buffer (the clock, the quiet
// switch, rebasing a path), apart from both, so that the journal service, which resolves paths
// but never classifies, links without them.
#include <atomic>
#include <chrono>

#include "back_function/journal/classifier.hpp"
#include "back_function/journal/event_buffer.hpp"

namespace tessaly::journal {

namespace {

std::atomic<bool> g_journal_quiet{false};

class SystemClock : public Clock {
public:
    double wall() override {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double steady() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

void set_journal_quiet(bool quiet) {
    g_journal_quiet.store(quiet, std::memory_order_relaxed);
}

bool journal_quiet() {
    return g_journal_quiet.load(std::memory_order_relaxed);
}

bool rebase_path(std::string& path, std::string_view old_prefix, std::string_view new_prefix,
                 char separator) {
    if (old_prefix.empty() || !std::string_view(path).starts_with(old_prefix)) return false;
    if (path.size() != old_prefix.size() && path[old_prefix.size()] != separator &&
        old_prefix.back() != separator)
        return false;
    path.replace(0, old_prefix.size(), new_prefix);
    return true;
}

} // namespace tessaly::journal
