#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "back_function/config/json_text.hpp"
#include "back_function/runs/run_record.hpp"

namespace tessaly::common {
class SqliteDatabase;
}

namespace tessaly::runs {

// One transaction of a recorder: the outcomes of operations done, then operations about to be done.
struct WriteBatch {
    // Every operation up to this seq has its outcome: those done exactly as written are confirmed
    // by this one number on the run, not each by its own row.
    std::optional<std::size_t> confirmed_through;
    std::vector<OperationUpdate> updates;   // every other outcome (failed, or done otherwise than written)
    std::vector<RecordedOperation> pending; // written before they are done

    bool empty() const { return !confirmed_through && updates.empty() && pending.empty(); }
};

// How long the record keeps a run.
struct Retention {
    std::chrono::hours max_age{90 * 24};
    std::size_t max_runs = 10000;
};

// The record of runs: an SQLite database in WAL mode, shared safely by every instance of the
// program and tessaly-cli. Opened on first use, and checked then (SQLite's quick check). A damaged
// file is kept aside as "<name>.damaged-<YYYYmmdd-HHMMSS>" (with its -wal and -shm) and a new one
// started. A file the user may read but not write is opened for reading: the runs can be listed
// and an undo planned, while every write fails with a message that says so. Every method is safe to call from
// any thread; failures throw (common::SqliteError or std::system_error) and the recorder turns
// them into "not recorded".
class RunStore {
public:
    explicit RunStore(std::filesystem::path file, Retention retention = {},
                      std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(2000));
    ~RunStore();
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    // operations.sqlite in the program's state folder.
    static std::filesystem::path default_file();
    const std::filesystem::path& file() const { return file_; }

    // Writing, for the recorder.
    std::int64_t begin_run(const std::string& tool, const config::Json& settings,
                           std::optional<std::int64_t> undo_of);
    void write(std::int64_t run, const WriteBatch& batch);
    void finish_run(std::int64_t run, RunState state);
    // Takes away a run whose operations all failed, unless an undo refers to it.
    // Whether it was taken away.
    bool discard_run(std::int64_t run);
    // Runs older than the age limit go, and the oldest beyond the count limit, where only runs that
    // changed something count (those that changed nothing have the same limit among themselves).
    void prune();

    // Reading.
    std::vector<RunSummary> list_runs(std::size_t limit,
                                      const std::optional<std::string>& tool = std::nullopt);
    // The same without the counts of each run's operations, which cost a look at every operation:
    // for the checks made at the start of every pass.
    std::vector<RunSummary> list_runs_uncounted(std::size_t limit, const std::string& tool);
    std::optional<RunSummary> run(std::int64_t id);
    std::vector<RecordedOperation> operations(std::int64_t run);
    // The newest run (of `tool`, when given) that is no undo itself and was not undone.
    std::optional<std::int64_t> last_undoable_run(const std::optional<std::string>& tool = std::nullopt);
    // The newest run (of `tool`, when given) whose latest undo did not finish (killed or stopped),
    // so that the undo can be finished before anything else is undone.
    std::optional<std::int64_t>
    run_with_unfinished_undo(const std::optional<std::string>& tool = std::nullopt);

    // Problems are told once: a recorder notes each, and the one that tells the user takes it.
    void note_problem(const std::string& text);
    void note_success();
    std::optional<std::string> take_problem();

    // Why the record, open, can only be read (the error of opening it for writing); none when it can be
    // written.
    std::optional<std::string> read_only_reason();

    // Tells why the record cannot be used, in words for people; empty when the error is not the store's.
    std::string describe_failure(const std::exception& error) const;

private:
    struct Statements;
    // Runs `f` under the lock; a damaged database is closed, so that the next use sets it aside.
    template <class F> auto locked(F&& f) -> decltype(f());
    std::int64_t begin_run_locked(const std::string& tool, const config::Json& settings,
                                  std::optional<std::int64_t> undo_of);
    void write_locked(std::int64_t run, const WriteBatch& batch);
    void finish_run_locked(std::int64_t run, RunState state);
    std::vector<RunSummary> select_runs_locked(std::optional<std::int64_t> id, std::size_t limit,
                                               const std::optional<std::string>& tool, bool counted = true);
    std::vector<RecordedOperation> operations_locked(std::int64_t run);
    std::optional<std::int64_t> last_undoable_run_locked(const std::optional<std::string>& tool);
    std::optional<std::int64_t> run_with_unfinished_undo_locked(const std::optional<std::string>& tool);
    common::SqliteDatabase& database(); // opens on first use; lock held
    void open_locked();
    // Opens the file only for reading, for a record the user may not write; `why` is kept for
    // every later write. False when even that fails.
    bool open_read_only_locked(std::error_code why);
    common::SqliteDatabase& writable_database(); // lock held; throws for a record opened read-only
    void set_up_locked();
    void migrate_locked();
    void set_aside_damaged_file();
    void mark_ended_runs_locked();
    void prune_locked();
    void close_locked();

    const std::filesystem::path file_;
    const Retention retention_;
    const std::chrono::milliseconds busy_timeout_;
    std::mutex lock_;
    std::unique_ptr<common::SqliteDatabase> db_; // guarded by lock_
    std::unique_ptr<Statements> statements_;     // guarded by lock_; finalised before db_ closes
    std::string process_tag_;
    std::error_code read_only_; // guarded by lock_; set while the file is open only for reading
    std::string problem_;       // guarded by lock_
    bool problem_told_ = false;
    std::size_t finished_since_prune_ = 0;
};

} // namespace tessaly::runs
