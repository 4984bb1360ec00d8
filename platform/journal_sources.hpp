#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/volume_journal.hpp"

namespace tessaly::platform {

// How much of what a feed watches reaches the program.
struct FeedState {
    std::uint64_t lost_records = 0;    // dropped by the journal service while the program fell behind
    std::size_t unwatched_folders = 0; // folders of the home folder beyond the system's watch limit
};

// A journal whose records come from outside the program's own readers: the journal service, or
// the watcher of the user's home folder. It ends once it can deliver no more (the service went
// away, the watcher overflowed).
class JournalFeed : public JournalSystem {
public:
    virtual std::stop_token ended() const = 0;
    virtual FeedState state() const = 0;
};

struct ServiceAttempt {
    enum class Outcome {
        Connected, // `feed` serves the volumes
        Absent,    // nothing listens at the socket
        Refused,   // the service would not serve this program (`detail` says why)
        Failed,    // something else went wrong (`detail`)
    };
    Outcome outcome = Outcome::Absent;
    std::shared_ptr<JournalFeed> feed;
    std::string detail;
};

// Whether this system has a journal service at all (Linux); elsewhere the journal runs in the program.
bool journal_service_supported();
std::string default_journal_socket();

// Connects to the journal service and greets it; gives up after a few seconds.
ServiceAttempt connect_journal_service(const std::string& socket_path);

struct HomeWatch {
    std::shared_ptr<JournalFeed> feed; // empty on failure
    std::string error;
};

// Tells the folders not worth watching, by the volume they lie on and their path ending in '/'.
using FolderFilter = std::function<bool(const std::string& volume, std::string_view folder)>;

// Watches the user's home folder with the user's own rights, giving the same records as the
// service would for it. Its one volume is the mount point that holds the home folder. Setting
// up the watches of a large home takes a moment; a stop ends it early.
HomeWatch watch_home_folder(const std::string& home, FolderFilter skip, std::stop_token stop);

} // namespace tessaly::platform
