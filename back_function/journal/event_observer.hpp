#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tessaly::journal {

struct JournalEvent;

// One storm mute while it lasts: the classifier that muted the folder counts here the records it
// drops, until `ends`. Times are wall-clock Unix seconds.
struct MuteTally {
    std::string folder;
    double started = 0;
    double ends = 0;
    std::atomic<std::uint64_t> dropped{0};
};

// Sees what the journal keeps: each event the buffer takes, and each storm mute. The calls come
// from the journal's threads outside the buffer's lock and must return at once.
class EventObserver {
public:
    virtual ~EventObserver() = default;
    virtual void event_added(JournalEvent event) = 0;
    virtual void folder_muted(std::shared_ptr<const MuteTally> tally) = 0;
};

} // namespace tessaly::journal
