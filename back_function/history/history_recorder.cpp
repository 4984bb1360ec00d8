/*
 * Moves journal events into the history database without making the journal wait for the disk. The
 * observer calls fill pending_ under lock_; the writer thread in run() swaps the batch out, and
 * pass() joins it with the rows, open mutes and losses carried over from earlier passes, then
 * writes, trims and prunes. The store, backlog and retry times belong to that thread and need no
 * lock, while the queue, flags, status and retention are shared and do. Each finished pass
 * advances passes_, which flush() waits on.
 */
#include "back_function/history/history_recorder.hpp"

#include <algorithm>
#include <utility>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/sqlite_error.hpp"
#include "platform/state_folder.hpp"

namespace tessaly::history {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* FELL_BEHIND = "the history could not keep up";
constexpr double MUTE_GRACE = 1.0; // seconds after a mute's end before its count is taken as final

} // namespace

fs::path default_history_file() {
    const fs::path folder = platform::user_state_folder();
    return folder.empty() ? fs::path() : folder / "history.sqlite";
}

// Merges losses into one record: the first sets the time and reason, later ones only raise the
// count. Adding 3 at time 10 and then 5 at time 20 leaves count 8 and first 10.
void HistoryRecorder::Lost::add(std::int64_t n, double at, const std::string& why) {
    if (n <= 0) return;
    if (count == 0) {
        first = at;
        reason = why;
    }
    count += n;
}

HistoryRecorder::HistoryRecorder(Options options)
    : options_(std::move(options)), retention_(options_.retention) {
    // thread_ is the last member declared, so everything run() touches is already built when the
    // thread starts.
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

HistoryRecorder::~HistoryRecorder() {
    // The stop request also ends the timed wait in run(), which then makes a last pass over what
    // is queued.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

double HistoryRecorder::now() const {
    if (options_.clock) return options_.clock();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void HistoryRecorder::event_added(journal::JournalEvent event) {
    bool wake = false;
    HistoryRow row = row_from_event(std::move(event));
    {
        std::lock_guard guard(lock_);
        // When the queue is full, the new event is the one given up, not the oldest.
        if (pending_.rows.size() >= options_.queue_capacity) {
            pending_.dropped.add(1, row.time, FELL_BEHIND);
            return;
        }
        pending_.rows.push_back(std::move(row));
        // Equality lets only the row that fills a batch send a wake-up: with 2,000, the 2,000th
        // does and the 2,001st does not. The writer's own test uses >=, so it still sees rows
        // added before it wakes.
        wake = pending_.rows.size() == options_.batch_rows;
    }
    // A burst is written as it comes, in batches of this size.
    if (wake) wake_.notify_all();
}

void HistoryRecorder::folder_muted(std::shared_ptr<const journal::MuteTally> tally) {
    std::lock_guard guard(lock_);
    // The tally is shared because its count is read only when the mute is over. No wake-up is
    // needed, as the writer looks at its mutes on every pass.
    pending_.mutes.push_back(std::move(tally));
}

HistoryStatus HistoryRecorder::status() const {
    std::lock_guard guard(lock_);
    return status_;
}

void HistoryRecorder::set_retention(Retention retention) {
    {
        std::lock_guard guard(lock_);
        retention_ = retention;
        pending_.prune = true;
    }
    wake_.notify_all();
}

bool HistoryRecorder::flush(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // A pass already running may have taken its batch before the caller's last events.
    const std::uint64_t goal = passes_ + (busy_ ? 2 : 1);
    flush_wanted_ = true;
    wake_.notify_all();
    // With passes_ at 7, an idle writer gives goal 8 and a busy one goal 9. True means the passes
    // were made, not that the rows reached the file.
    return passed_.wait_for(guard, timeout, [&] { return passes_ >= goal; });
}

void HistoryRecorder::set_status(bool recording, std::string message) {
    {
        std::lock_guard guard(lock_);
        // The test on change lets the first status through even if it equals the default; after
        // that, a failure repeated at each retry is not announced again.
        if (status_.recording == recording && status_.message == message && status_.change != 0) return;
        status_.recording = recording;
        status_.message = message;
        ++status_.change;
    }
    // Said once per change, as a service says things: on the console.
    if (!message.empty()) common::print_line("[History] " + message);
}

bool HistoryRecorder::recording() const {
    std::lock_guard guard(lock_);
    return status_.recording;
}

void HistoryRecorder::run(std::stop_token stop) {
    stop_ = stop;
    for (;;) {
        Batch batch;
        {
            std::unique_lock guard(lock_);
            // This also returns when the interval runs out with nothing queued, and the pass is
            // made even then: ended mutes, retries and the periodic prune depend on it.
            wake_.wait_for(guard, stop, options_.batch_interval, [&] {
                return flush_wanted_ || pending_.prune || pending_.rows.size() >= options_.batch_rows;
            });
            // Swapping in an empty batch lets event_added() go on queueing while the database is
            // written.
            batch = std::exchange(pending_, Batch{});
            flush_wanted_ = false;
            busy_ = true;
        }
        // Read before the pass: a stop that comes during it leaves this false, so the loop goes
        // round once more and the last pass takes what was queued meanwhile.
        const bool stopping = stop.stop_requested();
        pass(std::move(batch), stop);
        {
            std::lock_guard guard(lock_);
            busy_ = false;
            ++passes_;
        }
        passed_.notify_all();
        if (stopping) return;
    }
}

void HistoryRecorder::pass(Batch batch, std::stop_token stop) {
    const bool stopping = stop.stop_requested();
    // The last pass at exit waits little for another's lock: the program is ending.
    if (stopping && store_) store_->set_busy_timeout(std::chrono::milliseconds(200));
    const double wall = now();
    std::vector<HistoryRow> rows = std::move(backlog_);
    backlog_.clear();
    rows.insert(rows.end(), std::make_move_iterator(batch.rows.begin()),
                std::make_move_iterator(batch.rows.end()));

    // A mute becomes its summary row once it is over (at exit, with the count so far).
    mutes_.insert(mutes_.end(), batch.mutes.begin(), batch.mutes.end());
    // A mute from 100 to 110 gets its row in the first pass at 111 or later, dated 100 and lasting
    // 10 seconds.
    std::erase_if(mutes_, [&](const std::shared_ptr<const journal::MuteTally>& tally) {
        if (!stopping && wall < tally->ends + MUTE_GRACE) return false;
        HistoryRow row;
        row.time = tally->started;
        row.kind = KIND_MUTED;
        row.src = tally->folder;
        row.count = static_cast<std::int64_t>(tally->dropped.load(std::memory_order_relaxed));
        row.seconds = tally->ends - tally->started;
        rows.push_back(std::move(row));
        return true;
    });
    lost_.add(batch.dropped.count, batch.dropped.first, batch.dropped.reason);

    // At exit the retry delay is skipped, as no later pass will come.
    if (!store_ && (Clock::now() >= next_open_ || stopping)) open_store();
    if (store_ && (Clock::now() >= next_write_ || stopping)) {
        const bool with_summary = lost_.count > 0;
        // The summary must be the last row, since a failed write takes it off again with
        // pop_back(). lost_ is cleared only after a successful write, so the next try builds the
        // summary anew.
        if (with_summary) {
            HistoryRow summary;
            summary.time = lost_.first;
            summary.kind = KIND_DROPPED;
            summary.src = lost_.reason;
            summary.count = lost_.count;
            rows.push_back(std::move(summary));
        }
        const Outcome outcome = write(rows);
        if (stopping && outcome != Outcome::Written && !rows.empty())
            common::print_line(
                "[History] " + std::to_string(rows.size() - (with_summary ? 1 : 0)) +
                " events were not recorded at exit: " +
                (outcome == Outcome::Locked
                     ? "the history file " + common::to_utf8(options_.file) + " is locked by another program"
                     : failure_) +
                ".");
        if (outcome == Outcome::Written) {
            lost_ = Lost{};
            rows.clear();
        } else {
            if (with_summary) rows.pop_back();
            // A locked file keeps the rows for the next try; another failure gives them up and
            // counts them. With 3 lost before and 10 rows failing, the next summary starts from
            // 13, under the first reason.
            if (outcome == Outcome::Failed) {
                lost_.add(static_cast<std::int64_t>(rows.size()), rows.empty() ? wall : rows.front().time,
                          failure_);
                rows.clear();
            }
        }
    }
    // What is left waits for the next try, as far as the queue's size allows.
    if (rows.size() > options_.queue_capacity) {
        // With room for 50,000 and 50,200 rows waiting, the first 200 are counted and erased. The
        // time is read before the erase, while front() is still the first of them.
        const auto excess = static_cast<std::ptrdiff_t>(rows.size() - options_.queue_capacity);
        lost_.add(excess, rows.front().time, "the history was off");
        rows.erase(rows.begin(), rows.begin() + excess);
    }
    backlog_ = std::move(rows);

    Retention retention;
    {
        std::lock_guard guard(lock_);
        retention = retention_;
    }
    // A prune request taken while the store is closed still takes effect: open_store() sets
    // next_prune_ to the current time, so pruning is due as soon as a store is open.
    if (store_ && !stopping && (batch.prune || Clock::now() >= next_prune_)) prune(retention, stop);
}

bool HistoryRecorder::open_store() {
    next_open_ = Clock::now() + options_.retry_interval;
    const fs::path& file = options_.file;
    if (file.empty()) {
        set_status(false, "History is off: the system names no folder for the program's state.");
        return false;
    }
    if (const auto ec = platform::create_private_folder(file.parent_path())) {
        set_status(false, "History is off: cannot create " + common::to_utf8(file.parent_path()) + ": " +
                              ec.message() + ".");
        return false;
    }
    std::string note;
    // The second round is only for a damaged file: the first moves it aside, the second starts a
    // new one. Damage met again in the second round ends the try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto ec = platform::make_private_file(file)) {
            set_status(false,
                       "History is off: cannot create " + common::to_utf8(file) + ": " + ec.message() + ".");
            return false;
        }
        try {
            store_.emplace(file, HistoryStore::Access::Record, options_.busy_timeout);
            // Exit is promised within a second: a wait for another program's lock ends soon after it.
            store_->give_up_waiting_when([stop = stop_] { return stop.stop_requested(); });
            next_prune_ = Clock::now();
            set_status(true, note);
            return true;
        } catch (const common::SqliteError& e) {
            store_.reset();
            if (!e.is_damaged() || attempt > 0) {
                set_status(false, std::string("History is off: ") +
                                      (e.is_locked() ? "the history file is locked by another program (" +
                                                           common::to_utf8(file) + "); trying again."
                                                     : std::string(e.what()) + "."));
                return false;
            }
            const auto aside = keep_damaged_aside(file);
            if (!aside) {
                set_status(false,
                           "History is off: " + std::string(e.what()) + ", and it could not be kept aside.");
                return false;
            }
            note = "The history file was damaged (" + std::string(e.what()) + "); it was kept as " +
                   common::to_utf8(*aside) + " and a new one was started.";
        }
    }
    return false;
}

HistoryRecorder::Outcome HistoryRecorder::write(std::vector<HistoryRow>& rows) {
    // Nothing to write counts as written but leaves the status alone, so an open store that failed
    // before is reported as recording again only once rows went in.
    if (rows.empty()) return Outcome::Written;
    try {
        store_->add(rows);
        if (!recording()) set_status(true, "History is recording again.");
        return Outcome::Written;
    } catch (const common::SqliteError& e) {
        if (e.is_damaged()) {
            // Start anew beside the damaged file, then write the rows there.
            store_.reset();
            // Called directly, without waiting for next_open_, so the rows in hand get a second
            // chance within this pass.
            if (open_store()) {
                try {
                    store_->add(rows);
                    return Outcome::Written;
                } catch (const common::SqliteError&) {
                }
            }
            store_.reset();
            failure_ = "the history file was damaged";
            return Outcome::Failed;
        }
        // The store stays open; pass() holds back writes until this time, and rows gather in
        // backlog_ meanwhile.
        next_write_ = Clock::now() + options_.retry_interval;
        failure_ = e.is_full() ? "the disk was full" : "the history could not be written";
        if (e.is_locked()) {
            set_status(false, "History is off: the history file is locked by another program (" +
                                  common::to_utf8(options_.file) + "); trying again.");
            return Outcome::Locked;
        }
        if (e.is_full())
            set_status(false, "History is off: the disk is full (" + common::to_utf8(options_.file) +
                                  "). Recording goes on when there is room again.");
        else
            set_status(false, "History is off: " + std::string(e.what()) + ".");
        return Outcome::Failed;
    }
}

void HistoryRecorder::prune(const Retention& retention, std::stop_token stop) {
    next_prune_ = Clock::now() + options_.prune_interval;
    try {
        // Pruning a large file takes seconds; a stop ends it at once (its transaction rolls back).
        std::stop_callback interrupt(stop, [this] { store_->interrupt(); });
        // The callback above runs on the thread that asks for the stop, while this one is inside
        // the store. It is unregistered when the try block ends, so it cannot reach a store that
        // is reset later.
        store_->prune(retention, now(), stop);
    } catch (const common::SqliteError& e) {
        // Recording goes on; the next prune tries again.
        if (!e.is_interrupted()) common::print_line(std::string("[History] Pruning failed: ") + e.what());
    }
}

} // namespace tessaly::history
