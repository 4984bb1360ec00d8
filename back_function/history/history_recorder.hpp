#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "back_function/history/history_store.hpp"
#include "back_function/journal/event_observer.hpp"

namespace tessaly::history {

// Whether the history is being written, and what the user should be told about it.
struct HistoryStatus {
    bool recording = false;
    std::string message;      // why it is off, or a note worth telling once; empty when all is well
    std::uint64_t change = 0; // grows with every new status, so a page says each one once
};

// Writes what the journal keeps into the history database, in batches on a thread of its own.
// The journal's calls only put the event into a bounded queue and return; when the writer falls
// behind, or cannot write at all, the events beyond the queue are counted and a summary row says
// how many were not recorded. A damaged file is kept aside and a new one started; a locked file,
// a full disk or another failure turns recording off (with the status saying why) and is retried.
class HistoryRecorder : public journal::EventObserver {
public:
    struct Options {
        std::filesystem::path file; // created, with its folder, when missing
        Retention retention;
        std::size_t queue_capacity = 50'000;
        std::size_t batch_rows = 2'000; // this many waiting rows are written at once, not after the interval
        std::chrono::milliseconds batch_interval{500};
        std::chrono::milliseconds retry_interval{5000};
        std::chrono::milliseconds busy_timeout{2000}; // how long a write waits for another's lock
        std::chrono::milliseconds prune_interval{std::chrono::hours(1)};
        std::function<double()> clock; // wall-clock Unix seconds; the system's when empty
    };

    explicit HistoryRecorder(Options options);
    // Writes what is queued, then stops.
    ~HistoryRecorder() override;
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    void event_added(journal::JournalEvent event) override;
    void folder_muted(std::shared_ptr<const journal::MuteTally> tally) override;

    HistoryStatus status() const;
    const std::filesystem::path& file() const { return options_.file; }
    // The new limits apply at once: the writer prunes to them.
    void set_retention(Retention retention);
    // Waits until everything handed over so far is written (or could not be); false on timeout.
    bool flush(std::chrono::milliseconds timeout);

private:
    // Events that could not be recorded, for their summary row.
    struct Lost {
        std::int64_t count = 0;
        double first = 0;
        std::string reason;
        void add(std::int64_t n, double at, const std::string& why);
    };
    struct Batch {
        std::vector<HistoryRow> rows;
        std::vector<std::shared_ptr<const journal::MuteTally>> mutes;
        Lost dropped;
        bool prune = false;
    };
    enum class Outcome { Written, Locked, Failed };

    void run(std::stop_token stop);
    std::stop_token stop_; // the writer thread's own, set as it starts
    void pass(Batch batch, std::stop_token stop);
    bool open_store();
    Outcome write(std::vector<HistoryRow>& rows);
    void prune(const Retention& retention, std::stop_token stop);
    void set_status(bool recording, std::string message);
    bool recording() const;
    double now() const;

    Options options_;
    // The writer thread's own:
    std::optional<HistoryStore> store_;
    std::chrono::steady_clock::time_point next_open_{}, next_write_{}, next_prune_{};
    std::vector<HistoryRow> backlog_; // taken, not yet written (the file was locked)
    std::vector<std::shared_ptr<const journal::MuteTally>> mutes_; // mutes not yet over
    Lost lost_;                                                    // not yet in a summary row
    std::string failure_;                                          // why the last write failed

    mutable std::mutex lock_;
    std::condition_variable_any wake_, passed_;
    Batch pending_;             // guarded by lock_
    bool flush_wanted_ = false; // guarded by lock_
    bool busy_ = false;         // guarded by lock_: a pass is running
    std::uint64_t passes_ = 0;  // guarded by lock_
    HistoryStatus status_;      // guarded by lock_
    Retention retention_;       // guarded by lock_
    std::jthread thread_;
};

// $XDG_STATE_HOME/tessaly/history.sqlite (else ~/.local/state/tessaly/history.sqlite).
std::filesystem::path default_history_file();

} // namespace tessaly::history
