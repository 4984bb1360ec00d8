/*
 * Keeps the record of runs and their operations in an SQLite file, so that they can be listed and
 * undone later. Calls that use the database go through locked(), which holds one mutex while the
 * _locked helpers work. The first such call opens the file, brings its tables up to date, marks
 * runs whose process has gone and prunes old ones; a damaged file is set aside and one that cannot
 * be written is opened for reading. A run is written by begin_run, then write for each batch, then
 * finish_run or discard_run. Readers must combine each row's state with its run's `confirmed`.
 */
#include "back_function/runs/run_store.hpp"

#include <cstdio>
#include <sqlite3.h>
#include <system_error>
#include <thread>

#include "back_function/common/paths.hpp"
#include "back_function/common/sqlite_database.hpp"
#include "back_function/common/sqlite_statement.hpp"
#include "back_function/common/sqlite_transaction.hpp"
#include "platform/file_times.hpp"
#include "platform/process_liveness.hpp"
#include "platform/state_folder.hpp"

namespace tessaly::runs {
namespace fs = std::filesystem;
using common::SqliteDatabase;
using common::SqliteError;
using common::SqliteStatement;
using common::SqliteTransaction;

namespace {

constexpr const char* FILE_NAME = "operations.sqlite";

// The first run `query` gives (columns: id, state, process; ?1 the tool or null) that no process
// is still doing: a run or an undo under way is not taken back or finished under its feet.
std::optional<std::int64_t> first_not_under_way(common::SqliteStatement& query,
                                                const std::optional<std::string>& tool) {
    // A null ?1 switches the tool filter off, since the queries test it with "?1 IS NULL OR".
    if (tool)
        query.bind_text(1, *tool);
    else
        query.bind_null(1);
    while (query.step()) {
        // Both tests are needed: a run still marked running whose process has gone is not under
        // way, so it is returned.
        if (query.column_bytes(1) == "running" && platform::process_tag_alive(query.column_bytes(2)))
            continue;
        return query.column_int(0);
    }
    return std::nullopt;
}

// auto_vacuum must be chosen before the first table exists, so that pruning can give space back.
constexpr const char* SCHEMA = R"(
PRAGMA auto_vacuum = INCREMENTAL;
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  tool TEXT NOT NULL,
  started INTEGER NOT NULL,
  finished INTEGER,
  state TEXT NOT NULL,
  settings TEXT NOT NULL,
  process TEXT NOT NULL,
  undo_of INTEGER,
  confirmed INTEGER
);
CREATE INDEX IF NOT EXISTS runs_by_undo_of ON runs(undo_of) WHERE undo_of IS NOT NULL;
CREATE INDEX IF NOT EXISTS runs_by_started ON runs(started);
CREATE TABLE IF NOT EXISTS operations (
  run INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL,
  source BLOB NOT NULL,
  target BLOB NOT NULL,
  state TEXT NOT NULL,
  error TEXT,
  device INTEGER, inode INTEGER, size INTEGER, modified INTEGER,
  result_device INTEGER, result_inode INTEGER, result_size INTEGER, result_modified INTEGER,
  PRIMARY KEY (run, seq)
) WITHOUT ROWID;
)";

// Version 2 added runs.confirmed: an operation whose row still says 'pending' and whose seq is at
// most its run's `confirmed` was done as written. Runs of version 1 confirm each row instead, and
// their `confirmed` is NULL, so they read as they were written.
constexpr int SCHEMA_VERSION = 2;

// The state of an operation row as it reads with its run's confirmation (?1: the run's `confirmed`,
// or -1); `o` is the operations table.
constexpr const char* EFFECTIVE_STATE =
    "CASE WHEN o.state = 'pending' AND o.seq <= ?1 THEN 'done' ELSE o.state END";

// Wall-clock time, because the value is stored and compared by later processes, for which a steady
// clock would mean nothing.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// SQLite integers are signed, so the bits are kept and identity_at casts them back: the largest
// 64-bit value is stored as -1 and reads again as itself. SQL may compare such values for equality
// but not for order.
std::int64_t as_int(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}

// Fills four parameters in a row from `first`, in the order identity_at reads them. Nulls are
// bound explicitly because the statement is used again for row after row and SQLite keeps bindings
// over a reset; otherwise an earlier row's identity could be written to this one.
void bind_identity(SqliteStatement& st, int first, const std::optional<platform::FileIdentity>& id) {
    if (!id) {
        for (int i = 0; i < 4; ++i)
            st.bind_null(first + i);
        return;
    }
    st.bind(first, as_int(id->device))
        .bind(first + 1, as_int(id->inode))
        .bind(first + 2, as_int(id->size))
        .bind(first + 3, static_cast<std::int64_t>(id->modified_ns));
}

// Testing the first column is enough, as bind_identity writes all four values or none. Whether it
// is a folder is not stored, so the caller supplies it.
std::optional<platform::FileIdentity> identity_at(const SqliteStatement& st, int first, bool directory) {
    if (st.is_null(first)) return std::nullopt;
    platform::FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.column_int(first));
    id.inode = static_cast<std::uint64_t>(st.column_int(first + 1));
    id.size = static_cast<std::uint64_t>(st.column_int(first + 2));
    id.modified_ns = st.column_int(first + 3);
    id.directory = directory;
    return id;
}

std::optional<RunState> run_state_from(std::string_view name) {
    for (auto s : {RunState::Running, RunState::Finished, RunState::Stopped, RunState::Incomplete})
        if (state_name(s) == name) return s;
    return std::nullopt;
}

// An unknown name reads as pending, the state that claims neither success nor failure.
OperationState operation_state_from(std::string_view name) {
    for (auto s : {OperationState::Pending, OperationState::Done, OperationState::Failed})
        if (state_name(s) == name) return s;
    return OperationState::Pending;
}

// Only digits and a hyphen, so the text can be part of a file name on every platform, where colons
// would not do.
std::string stamp_now() {
    const auto local =
        platform::to_local_time(std::chrono::system_clock::now()).value_or(platform::LocalDateTime{});
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", local.year, local.month, local.day,
                  local.hour, local.minute, local.second);
    return buf;
}

} // namespace

// The statements used for every batch, prepared once for each open database. They belong to that
// connection and must be destroyed before it, which close_locked sees to.
struct RunStore::Statements {
    SqliteStatement insert;
    // A null ?4 keeps the target as announced; the error and the result identity are overwritten
    // with whatever is bound, null included.
    SqliteStatement update;
    // This one row stands for many outcomes: with `confirmed` at 4, the rows 0 to 4 that still say
    // pending read as done.
    SqliteStatement confirm;

    explicit Statements(SqliteDatabase& db)
        : insert(db.prepare(
              "INSERT INTO operations (run, seq, kind, source, target, state, device, inode, size, "
              "modified) VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8, ?9)")),
          update(db.prepare("UPDATE operations SET state = ?3, target = coalesce(?4, target), error = ?5, "
                            "result_device = ?6, result_inode = ?7, result_size = ?8, result_modified = ?9 "
                            "WHERE run = ?1 AND seq = ?2")),
          confirm(db.prepare("UPDATE runs SET confirmed = ?2 WHERE id = ?1")) {}
};

// Opens nothing: the file is touched at the first call that needs it, so a missing folder or a
// locked file shows up there and not here.
RunStore::RunStore(fs::path file, Retention retention, std::chrono::milliseconds busy_timeout)
    : file_(std::move(file)), retention_(retention), busy_timeout_(busy_timeout),
      process_tag_(platform::current_process_tag()) {}

// Defined here because Statements is a complete type only in this file, and the pointer to it
// needs that to be destroyed.
RunStore::~RunStore() = default;

// Runs `f` with the mutex held; `f` works through database(), writable_database() and the _locked
// methods, which take no lock themselves. On damage the database is closed before the error is
// passed on, so the next call opens the file anew and can set it aside.
template <class F> auto RunStore::locked(F&& f) -> decltype(f()) {
    std::lock_guard guard(lock_);
    try {
        return f();
    } catch (const SqliteError& e) {
        if (e.is_damaged()) close_locked();
        throw;
    }
}

// Without a state folder the name stands alone, which means the working folder of the process.
fs::path RunStore::default_file() {
    const fs::path folder = platform::user_state_folder();
    return folder.empty() ? fs::path(FILE_NAME) : folder / FILE_NAME;
}

// The caller holds the lock. The database may be open for reading only; whoever writes asks
// writable_database() instead. The reference is good until close_locked.
SqliteDatabase& RunStore::database() {
    if (!db_) open_locked();
    return *db_;
}

// Statements go first, since SQLite does not fully close a connection that still has prepared
// statements.
void RunStore::close_locked() {
    statements_.reset();
    db_.reset();
}

namespace {

// A header can be whole while pages in the middle are not; such a file would fail every later
// run as "not recorded", so it is looked at once when it is opened.
bool passes_quick_check(SqliteDatabase& db) {
    // The limit of 1 stops at the first fault found; a sound file gives the single row "ok".
    auto check = db.prepare("PRAGMA quick_check(1)");
    return check.step() && check.column_bytes(0) == "ok";
}

bool something_at(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

} // namespace

void RunStore::open_locked() {
    read_only_ = {};
    // The record names the user's files: only the user may look into it.
    if (const fs::path folder = file_.parent_path(); !folder.empty() && !something_at(file_))
        if (const auto ec = platform::create_private_folder(folder))
            throw std::system_error(ec, "cannot create " + common::to_utf8(folder));
    // Done before SQLite opens the file, which would otherwise create it with permissions of its
    // own choosing.
    if (const auto ec = platform::make_private_file(file_)) {
        // A record the user may read but not write still answers what was done and what an undo would do.
        if (something_at(file_) && open_read_only_locked(ec)) return;
        throw std::system_error(ec, "cannot create " + common::to_utf8(file_));
    }
    try {
        db_ = std::make_unique<SqliteDatabase>(file_, SqliteDatabase::Mode::ReadWriteCreate, busy_timeout_);
        // Thrown as SQLITE_CORRUPT so that damage found here takes the same path below as damage
        // SQLite reports by itself.
        if (!passes_quick_check(*db_))
            throw SqliteError(SQLITE_CORRUPT, "the quick check of " + common::to_utf8(file_) + " failed");
        set_up_locked();
    } catch (const SqliteError& e) {
        // Closed before anything else: the file is about to be renamed or opened again, and a
        // half-prepared database must not stay in db_.
        close_locked();
        if (!e.is_damaged()) {
            // The file opened but refused a write, so it is tried again for reading. Other errors
            // that are not damage, such as a lock or a full disk, go to the caller and leave the
            // file where it is.
            if (e.primary() == SQLITE_READONLY &&
                open_read_only_locked(std::make_error_code(std::errc::read_only_file_system)))
                return;
            throw;
        }
        set_aside_damaged_file();
        db_ = std::make_unique<SqliteDatabase>(file_, SqliteDatabase::Mode::ReadWriteCreate, busy_timeout_);
        // A fresh file that fails is not set aside in turn. It is closed, because database() looks
        // only at db_ and would otherwise hand out a database whose statements_ were never made.
        try {
            set_up_locked();
        } catch (...) {
            close_locked();
            throw;
        }
    }
}

// Reports failure by returning false, so that open_locked can throw the reason writing failed. The
// setup is left out, since it writes; statements_ therefore stays empty while the database is
// read-only.
bool RunStore::open_read_only_locked(std::error_code why) {
    try {
        db_ = std::make_unique<SqliteDatabase>(file_, SqliteDatabase::Mode::ReadOnly, busy_timeout_);
        if (!passes_quick_check(*db_)) {
            close_locked();
            return false;
        }
        read_only_ = why;
        return true;
    } catch (const SqliteError&) {
        close_locked();
        return false;
    }
}

// While the database is read-only, each call tries a full open again. When this returns, the setup
// has run and statements_ is there for write_locked.
SqliteDatabase& RunStore::writable_database() {
    // The file may have become writable since it was opened only for reading.
    if (db_ && read_only_) close_locked();
    auto& db = database();
    if (read_only_)
        throw std::system_error(read_only_,
                                "the record of runs " + common::to_utf8(file_) +
                                    " can be read but not written, so nothing can be recorded in it");
    return db;
}

// Brings a newly opened file into use, in an order that matters: tables, then migration, then the
// statements that name their columns. The first part may start over from the top, because the
// schema creates only what is not there yet.
void RunStore::set_up_locked() {
    // Turning a new file to WAL and making its tables can fail at once as busy, without the busy
    // timeout, while another instance does the same; that is waited for here.
    const auto deadline = std::chrono::steady_clock::now() + busy_timeout_;
    for (;;) {
        try {
            auto mode = db_->prepare("PRAGMA journal_mode = WAL");
            mode.step();
            mode.reset();
            db_->exec(SCHEMA);
            migrate_locked();
            break;
        } catch (const SqliteError& e) {
            // Only a lock is waited for, and only until the deadline; with a timeout of 1000 ms
            // and 10 ms between tries that is at most about 100 rounds. Any other error leaves at
            // once.
            if (!e.is_locked() || std::chrono::steady_clock::now() >= deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // In WAL mode this syncs less often: a power cut may lose the latest commits but does not
    // corrupt the file.
    db_->exec("PRAGMA synchronous = NORMAL");
    // After the migration, because `confirm` names a column that a version 1 file lacks, and
    // preparing it would fail.
    statements_ = std::make_unique<Statements>(*db_);
    mark_ended_runs_locked();
    prune_locked();
}

namespace {

bool runs_have_confirmed(SqliteDatabase& db) {
    auto columns = db.prepare("PRAGMA table_info(runs)");
    while (columns.step())
        if (columns.column_bytes(1) == "confirmed") return true;
    return false;
}

// SQLite gives 0 for a file whose version was never set.
int schema_version(SqliteDatabase& db) {
    auto version = db.prepare("PRAGMA user_version");
    return version.step() ? static_cast<int>(version.column_int(0)) : 0;
}

} // namespace

void RunStore::migrate_locked() {
    // The column itself is looked for, not only the version: a program that knows only version 1
    // writes its version back over ours. Done inside the write lock, so that two instances opening
    // an old file add the column once; a current file takes no lock at all.
    if (runs_have_confirmed(*db_) && schema_version(*db_) >= SCHEMA_VERSION) return;
    SqliteTransaction transaction(*db_, SqliteTransaction::Kind::Immediate);
    // Looked for again under the lock: another instance may have added the column since the check
    // above, and adding it twice is an error.
    if (!runs_have_confirmed(*db_)) db_->exec("ALTER TABLE runs ADD COLUMN confirmed INTEGER");
    db_->exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
    transaction.commit();
}

// Moves the damaged file to a stamped name in the same folder and leaves an empty private file in
// its place for open_locked. The main file goes first; if it cannot be moved, this throws before
// anything else is touched.
void RunStore::set_aside_damaged_file() {
    const std::string kept = common::to_utf8(file_.filename()) + ".damaged-" + stamp_now();
    std::error_code ec;
    fs::rename(file_, file_.parent_path() / kept, ec);
    if (ec)
        throw std::system_error(ec, "cannot keep the damaged record " + common::to_utf8(file_) + " aside");
    // The side files take the same new name, so SQLite still finds them beside the kept file and
    // does not apply the old log to the new one.
    fs::path wal = file_, shm = file_;
    wal += "-wal";
    shm += "-shm";
    if (fs::exists(wal, ec)) fs::rename(wal, file_.parent_path() / (kept + "-wal"), ec);
    if (fs::exists(shm, ec)) fs::rename(shm, file_.parent_path() / (kept + "-shm"), ec);
    if (const auto made = platform::make_private_file(file_))
        throw std::system_error(made, "cannot create " + common::to_utf8(file_));
    problem_ = "The record of runs " + common::to_utf8(file_) + " was damaged. It is kept as " + kept +
               " and a new record was started; the runs before cannot be undone from Tessaly.";
    // Marks the notice as untold, so take_problem gives it out once and note_success does not
    // clear it before then.
    problem_told_ = false;
}

// Turns runs left "running" by a process that has gone into "incomplete". Runs of live processes,
// this one or another instance, are left alone. The ids are gathered first and written afterwards,
// so with none to mark no write transaction is opened.
void RunStore::mark_ended_runs_locked() {
    auto running = db_->prepare("SELECT id, process FROM runs WHERE state = 'running'");
    std::vector<std::int64_t> ended;
    while (running.step())
        if (!platform::process_tag_alive(running.column_bytes(1))) ended.push_back(running.column_int(0));
    if (ended.empty()) return;
    SqliteTransaction transaction(*db_);
    // The state is tested again in the update, since another instance may have changed the row
    // after it was read.
    auto mark = db_->prepare("UPDATE runs SET state = 'incomplete' WHERE id = ?1 AND state = 'running'");
    for (auto id : ended) {
        mark.bind(1, id);
        mark.run();
    }
    transaction.commit();
}

namespace {

// A run changed something unless every one of its operations failed; an operation left pending
// by a crash may have been done, so it counts as a change.
constexpr const char* CHANGED =
    "EXISTS (SELECT 1 FROM operations o WHERE o.run = runs.id AND o.state != 'failed')";

// The newest run of those `which` selects beyond the `keep` newest of them; 0 when there is none.
std::int64_t cut_beyond(SqliteDatabase& db, const std::string& which, std::size_t keep) {
    // With ids 9, 8, 7, 5, 2 and `keep` 3 the offset skips 9, 8 and 7 and gives 5, so 5 and
    // everything below it is beyond the limit. With no more than `keep` runs there is no row, and
    // the 0 returned lies below every id.
    auto beyond = db.prepare("SELECT id FROM runs WHERE " + which + " ORDER BY id DESC LIMIT 1 OFFSET ?1");
    beyond.bind(1, static_cast<std::int64_t>(keep));
    return beyond.step() ? beyond.column_int(0) : 0;
}

} // namespace

void RunStore::prune_locked() {
    const std::int64_t oldest =
        now_ms() - std::chrono::duration_cast<std::chrono::milliseconds>(retention_.max_age).count();
    // Only runs that changed files count towards the limit, so runs that changed nothing never push
    // one that can be undone out; they are kept within the same limit among themselves.
    const std::int64_t cut = cut_beyond(*db_, CHANGED, retention_.max_runs);
    const std::int64_t cut_unchanged = cut_beyond(*db_, std::string("NOT ") + CHANGED, retention_.max_runs);
    // Too old, beyond the limit of runs that changed something, or beyond that of runs that did
    // not. With a limit of 2, changed runs 10, 4, 1 and unchanged runs 9, 8, 7, the cuts are 1 and
    // 7: runs 1 and 7 go, while 4 stays although it is below 7, because it changed something.
    const std::string doomed = std::string("started < ?1 OR id <= ?2 OR (id <= ?3 AND NOT ") + CHANGED + ")";
    auto any_old = db_->prepare("SELECT 1 FROM runs WHERE " + doomed + " LIMIT 1");
    any_old.bind(1, oldest).bind(2, cut).bind(3, cut_unchanged);
    // Usually nothing is due, and then no write lock is taken.
    if (!any_old.step()) return;
    {
        SqliteTransaction transaction(*db_);
        // The runs are chosen before their operations go, since the choice reads the operations.
        db_->exec("CREATE TEMP TABLE IF NOT EXISTS doomed_runs (id INTEGER PRIMARY KEY)");
        // The temporary table lives as long as the connection, so it may already exist from an
        // earlier pruning and is emptied before use.
        db_->exec("DELETE FROM doomed_runs");
        auto pick = db_->prepare("INSERT INTO doomed_runs SELECT id FROM runs WHERE " + doomed);
        pick.bind(1, oldest).bind(2, cut).bind(3, cut_unchanged);
        pick.run();
        db_->exec("DELETE FROM operations WHERE run IN (SELECT id FROM doomed_runs)");
        db_->exec("DELETE FROM runs WHERE id IN (SELECT id FROM doomed_runs)");
        db_->exec("DELETE FROM doomed_runs");
        transaction.commit();
    }
    // Hands the freed pages back to the file system. It stands outside the block because the
    // deletes must be committed first.
    db_->exec("PRAGMA incremental_vacuum");
}

// False means the run was left as it is, because it changed something, an undo refers to it or it
// does not exist; RunRecorder then finishes it in the usual way. The run and its operations are
// deleted in one transaction, so neither is left without the other.
bool RunStore::discard_run(std::int64_t run) {
    return locked([&] {
        auto& db = database();
        SqliteTransaction transaction(db);
        // Only a run that changed nothing and that no undo refers to.
        auto check = db.prepare(std::string("SELECT 1 FROM runs WHERE id = ?1 AND NOT ") + CHANGED +
                                " AND NOT EXISTS (SELECT 1 FROM runs u WHERE u.undo_of = ?1)");
        check.bind(1, run);
        if (!check.step()) return false;
        check.reset();
        auto ops = db.prepare("DELETE FROM operations WHERE run = ?1");
        ops.bind(1, run);
        ops.run();
        auto gone = db.prepare("DELETE FROM runs WHERE id = ?1");
        gone.bind(1, run);
        gone.run();
        transaction.commit();
        return true;
    });
}

std::int64_t RunStore::begin_run(const std::string& tool, const config::Json& settings,
                                 std::optional<std::int64_t> undo_of) {
    return locked([&] { return begin_run_locked(tool, settings, undo_of); });
}

// The process tag stored with the state 'running' lets any instance tell later whether the run is
// still under way. The row is written apart from the first operations; a crash in between leaves a
// run without operations, which last_undoable_run passes over.
std::int64_t RunStore::begin_run_locked(const std::string& tool, const config::Json& settings,
                                        std::optional<std::int64_t> undo_of) {
    auto& db = writable_database();
    auto insert = db.prepare("INSERT INTO runs (tool, started, state, settings, process, undo_of) "
                             "VALUES (?1, ?2, 'running', ?3, ?4, ?5) RETURNING id");
    insert.bind_text(1, tool).bind(2, now_ms()).bind_text(3, config::json_text(settings, 0));
    insert.bind_text(4, process_tag_);
    if (undo_of)
        insert.bind(5, *undo_of);
    else
        insert.bind_null(5);
    if (!insert.step()) throw std::runtime_error("no run id was given");
    const std::int64_t id = insert.column_int(0);
    // Outside a transaction the insert is committed when its statement ends, and the reset ends it
    // after the returned row was read.
    insert.reset();
    return id;
}

// An empty batch returns before the lock, so it does not even open the file.
void RunStore::write(std::int64_t run, const WriteBatch& batch) {
    if (batch.empty()) return;
    locked([&] { write_locked(run, batch); });
}

// Outcomes of earlier operations and the announcement of new ones go into one transaction, so a
// crash leaves either the whole batch or nothing of it.
void RunStore::write_locked(std::int64_t run, const WriteBatch& batch) {
    auto& db = writable_database();
    // Taken only after writable_database(), which may reopen the file and make the statements
    // anew.
    auto& st = *statements_;
    SqliteTransaction transaction(db);
    if (batch.confirmed_through) {
        st.confirm.bind(1, run).bind(2, static_cast<std::int64_t>(*batch.confirmed_through));
        st.confirm.run();
    }
    // A failure is written on its own row even when the confirmation passes it: with row 2 failed
    // and `confirmed` at 4, row 2 still reads as failed, since the confirmation changes only
    // pending rows.
    for (const auto& u : batch.updates) {
        st.update.bind(1, run).bind(2, static_cast<std::int64_t>(u.seq)).bind_text(3, state_name(u.state));
        if (u.target)
            st.update.bind_blob(4, *u.target);
        else
            st.update.bind_null(4);
        if (u.error.empty())
            st.update.bind_null(5);
        else
            st.update.bind_text(5, u.error);
        bind_identity(st.update, 6, u.result_identity);
        st.update.run();
    }
    for (const auto& op : batch.pending) {
        st.insert.bind(1, run)
            .bind(2, static_cast<std::int64_t>(op.seq))
            .bind_text(3, kind_name(op.kind))
            .bind_blob(4, op.source)
            .bind_blob(5, op.target);
        bind_identity(st.insert, 6, op.identity);
        st.insert.run();
    }
    transaction.commit();
}

void RunStore::finish_run(std::int64_t run, RunState state) {
    locked([&] { finish_run_locked(run, state); });
}

void RunStore::finish_run_locked(std::int64_t run, RunState state) {
    auto& db = writable_database();
    auto finish = db.prepare("UPDATE runs SET state = ?2, finished = ?3 WHERE id = ?1");
    finish.bind(1, run).bind_text(2, state_name(state)).bind(3, now_ms());
    finish.run();
    // Pruning costs a look at the oldest runs; once in a while is enough.
    if (++finished_since_prune_ >= 50) {
        finished_since_prune_ = 0;
        prune_locked();
    }
}

void RunStore::prune() {
    locked([&] {
        // Called for its effect: it opens the file, or throws when the file can only be read,
        // before the pruning tries to write.
        writable_database();
        prune_locked();
    });
}

std::vector<RunSummary> RunStore::list_runs(std::size_t limit, const std::optional<std::string>& tool) {
    return locked([&] { return select_runs_locked(std::nullopt, limit, tool); });
}

// Leaves `counts` empty in each summary and so spares a query over the operations of every run
// listed.
std::vector<RunSummary> RunStore::list_runs_uncounted(std::size_t limit, const std::string& tool) {
    return locked([&] { return select_runs_locked(std::nullopt, limit, tool, false); });
}

std::optional<RunSummary> RunStore::run(std::int64_t id) {
    auto runs = locked([&] { return select_runs_locked(id, 1, std::nullopt); });
    if (runs.empty()) return std::nullopt;
    return std::move(runs.front());
}

// Serves both the lists and the lookup of one run: a null tool or id switches that filter off.
// Runs come newest first. A `confirmed` of null becomes -1, which lies below every seq, as these
// start at 0. When a run was undone more than once, undone_by is the newest undo.
std::vector<RunSummary> RunStore::select_runs_locked(std::optional<std::int64_t> id, std::size_t limit,
                                                     const std::optional<std::string>& tool, bool counted) {
    auto& db = database();
    auto query = db.prepare(
        "SELECT id, tool, started, finished, state, settings, process, undo_of, "
        "(SELECT max(u.id) FROM runs u WHERE u.undo_of = r.id), coalesce(confirmed, -1) FROM runs r "
        "WHERE (?2 IS NULL OR tool = ?2) AND (?3 IS NULL OR id = ?3) ORDER BY id DESC LIMIT ?1");
    // The largest size_t becomes -1 here, which SQLite takes as no limit.
    query.bind(1, static_cast<std::int64_t>(limit));
    if (tool)
        query.bind_text(2, *tool);
    else
        query.bind_null(2);
    if (id)
        query.bind(3, *id);
    else
        query.bind_null(3);
    std::vector<RunSummary> runs;
    std::vector<std::int64_t> confirmed;
    while (query.step()) {
        confirmed.push_back(query.column_int(9));
        RunSummary run;
        run.id = query.column_int(0);
        run.tool = query.column_bytes(1);
        run.started_ms = query.column_int(2);
        if (!query.is_null(3)) run.finished_ms = query.column_int(3);
        run.state = run_state_from(query.column_bytes(4)).value_or(RunState::Incomplete);
        // Corrects only what is returned; the row keeps its state until mark_ended_runs_locked
        // runs at a later open.
        if (run.state == RunState::Running && !platform::process_tag_alive(query.column_bytes(6)))
            run.state = RunState::Incomplete;
        try {
            run.settings = config::parse_json_text(query.column_bytes(5));
        } catch (...) {
            // Settings that cannot be parsed become an empty object, so that one bad row does not
            // hide the whole list.
            run.settings = config::Json::object();
        }
        if (!query.is_null(7)) run.undo_of = query.column_int(7);
        if (!query.is_null(8)) run.undone_by = query.column_int(8);
        runs.push_back(std::move(run));
    }
    if (!counted) return runs;
    // Groups by the state after confirmation. With `confirmed` at 4 and rows 0 to 6 all pending
    // but for a failed row 2, this gives four done, one failed and two pending.
    auto counts = db.prepare(std::string("SELECT o.kind, ") + EFFECTIVE_STATE +
                             " AS s, count(*) FROM operations o WHERE o.run = ?2 GROUP BY o.kind, s");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        auto& run = runs[i];
        counts.bind(1, confirmed[i]).bind(2, run.id);
        while (counts.step())
            if (const auto kind = kind_from_name(counts.column_bytes(0)))
                run.counts[{*kind, operation_state_from(counts.column_bytes(1))}] =
                    static_cast<std::size_t>(counts.column_int(2));
        // SQLite refuses new bindings on a statement that was stepped and not reset.
        counts.reset();
    }
    return runs;
}

std::vector<RecordedOperation> RunStore::operations(std::int64_t run) {
    return locked([&] { return operations_locked(run); });
}

// Applies the run's confirmation row by row in the same way EFFECTIVE_STATE does in SQL; the two
// must agree, or a run's counts would differ from its operations. Operations come in the order
// they were announced.
std::vector<RecordedOperation> RunStore::operations_locked(std::int64_t run) {
    auto& db = database();
    std::int64_t confirmed = -1;
    {
        auto of_run = db.prepare("SELECT coalesce(confirmed, -1) FROM runs WHERE id = ?1");
        of_run.bind(1, run);
        if (of_run.step()) confirmed = of_run.column_int(0);
    }
    auto query = db.prepare(
        "SELECT seq, kind, source, target, state, error, device, inode, size, modified, result_device, "
        "result_inode, result_size, result_modified FROM operations WHERE run = ?1 ORDER BY seq");
    query.bind(1, run);
    std::vector<RecordedOperation> ops;
    while (query.step()) {
        RecordedOperation op;
        op.seq = static_cast<std::size_t>(query.column_int(0));
        const auto kind = kind_from_name(query.column_bytes(1));
        if (!kind) continue; // written by a later version of the program
        op.kind = *kind;
        op.source = query.column_bytes(2);
        op.target = query.column_bytes(3);
        op.state = operation_state_from(query.column_bytes(4));
        if (op.state == OperationState::Pending && static_cast<std::int64_t>(op.seq) <= confirmed)
            op.state = OperationState::Done;
        op.error = query.column_bytes(5);
        // The table has no column for this, so the flag of both identities follows from the kind.
        const bool folder = op.kind == OperationKind::CreateFolder || op.kind == OperationKind::RemoveFolder;
        op.identity = identity_at(query, 6, folder);
        op.result_identity = identity_at(query, 10, folder);
        ops.push_back(std::move(op));
    }
    return ops;
}

std::optional<std::int64_t> RunStore::last_undoable_run(const std::optional<std::string>& tool) {
    return locked([&] { return last_undoable_run_locked(tool); });
}

// Looks for the newest run that is not itself an undo, has no undo referring to it and has at
// least one operation that did not fail. Even an undo that broke off rules a run out here;
// run_with_unfinished_undo finds those. The limit bounds how many runs under way are passed over.
std::optional<std::int64_t> RunStore::last_undoable_run_locked(const std::optional<std::string>& tool) {
    auto query = database().prepare(
        "SELECT id, state, process FROM runs r WHERE undo_of IS NULL AND (?1 IS NULL OR tool = ?1) "
        "AND NOT EXISTS (SELECT 1 FROM runs u WHERE u.undo_of = r.id) "
        "AND EXISTS (SELECT 1 FROM operations o WHERE o.run = r.id AND o.state != 'failed') "
        "ORDER BY id DESC LIMIT 64");
    return first_not_under_way(query, tool);
}

std::optional<std::int64_t> RunStore::run_with_unfinished_undo(const std::optional<std::string>& tool) {
    return locked([&] { return run_with_unfinished_undo_locked(tool); });
}

// Pairs each run with its newest undo and returns the run's id, but tests the state and process of
// the undo. An older undo that broke off no longer matters once a newer one has finished.
std::optional<std::int64_t>
RunStore::run_with_unfinished_undo_locked(const std::optional<std::string>& tool) {
    auto query = database().prepare(
        "SELECT r.id, u.state, u.process FROM runs r "
        "JOIN runs u ON u.id = (SELECT max(w.id) FROM runs w WHERE w.undo_of = r.id) "
        "WHERE (?1 IS NULL OR r.tool = ?1) AND u.state != 'finished' ORDER BY u.id DESC LIMIT 64");
    return first_not_under_way(query, tool);
}

// Tells how the last open went and opens nothing itself, so before the first use it gives no
// reason.
std::optional<std::string> RunStore::read_only_reason() {
    std::lock_guard guard(lock_);
    if (!read_only_) return std::nullopt;
    return "the record of runs " + common::to_utf8(file_) + " can be read but not written (" +
           read_only_.message() + ")";
}

// The same text again is ignored, so a fault that returns with every run is told once and not each
// time.
void RunStore::note_problem(const std::string& text) {
    std::lock_guard guard(lock_);
    if (text == problem_) return;
    problem_ = text;
    problem_told_ = false;
}

void RunStore::note_success() {
    std::lock_guard guard(lock_);
    // A notice of a damaged file set aside is still to be told; a passing fault is over.
    if (problem_told_) problem_.clear();
}

// The text stays in problem_ after it is told, so that note_problem can recognise a repeat;
// note_success clears it.
std::optional<std::string> RunStore::take_problem() {
    std::lock_guard guard(lock_);
    if (problem_.empty() || problem_told_) return std::nullopt;
    problem_told_ = true;
    return problem_;
}

std::string RunStore::describe_failure(const std::exception& error) const {
    const std::string where = common::to_utf8(file_);
    if (const auto* e = dynamic_cast<const SqliteError*>(&error)) {
        if (e->is_locked()) return "the record of runs " + where + " is locked by another program";
        if (e->is_damaged()) return "the record of runs " + where + " is damaged";
        if (e->is_full()) return "the disk that holds the record of runs " + where + " is full";
        return "the record of runs " + where + " cannot be written: " + e->what();
    }
    // This is the error writable_database() throws, whose message already names the file and the
    // reason, so it is passed on without a prefix.
    if (const auto* e = dynamic_cast<const std::system_error*>(&error);
        e && read_only_ && e->code() == read_only_)
        return e->what();
    return "the record of runs " + where + " cannot be used: " + error.what();
}

} // namespace tessaly::runs
