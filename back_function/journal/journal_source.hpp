#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "back_function/journal/monitor.hpp"
#include "platform/journal_sources.hpp"

namespace tessaly::journal {

enum class JournalSource {
    Starting,
    Service,    // every local volume, through the journal service
    HomeFolder, // the user's home folder, watched with the user's own rights
    InProcess,  // every local volume, read by this program (root with --allow-root; Windows)
    Nothing,    // nothing can be watched
};

// What the journal watches now, in one line for the Logs page.
class JournalStatus {
public:
    void set(JournalSource source, std::string line, std::string detail = {},
             std::shared_ptr<platform::JournalFeed> feed = {});
    JournalSource source() const;
    // The line, with what the feed could not deliver (records lost, folders beyond the watch limit).
    std::string line() const;
    // The longer story behind the line (why the service is not used), or empty.
    std::string detail() const;

private:
    mutable std::mutex mutex_;
    JournalSource source_ = JournalSource::Starting;
    std::string line_ = "Starting the journal...";
    std::string detail_;
    std::shared_ptr<platform::JournalFeed> feed_;
};

// The process-wide status that the journal monitor sets and the Logs page shows.
JournalStatus& journal_status();

// Where the file activity comes from now, in the words of the Logs page: the one line that the
// page and About both show.
std::string journal_source_line();

struct JournalOptions {
    // The volumes' readers in this program, as the Parts have it: for root with --allow-root,
    // and where the system has no journal service (Windows).
    bool in_process = false;
    std::string socket_path; // empty: journal_socket_path()
    std::string home;        // empty: the user's home folder
    bool debug = true;
    MonitorOptions monitor;                // where events go; its `system` is set here
    std::chrono::milliseconds retry{2000}; // how often the service is looked for while it is away
    JournalStatus* status = nullptr;       // the process-wide one when null
};

// TESSALY_JOURNAL_SOCKET when set, else the service's default socket.
std::string journal_socket_path();

// The journal monitor: the journal service's whole-volume journal while it answers, else the
// user's home folder, switching within a few seconds whenever the service comes or goes; or
// the in-process readers. Classification and everything after it are the same either way.
// Returns when a stop is requested (or, in process, when monitoring ends).
void run_journal(std::stop_token stop, JournalOptions options);

} // namespace tessaly::journal
