/*
 * Opens one SQLite connection and runs SQL over it, turning a failed open, exec or prepare into
 * SqliteError. The constructor gets the handle and installs the busy handler; after that, exec,
 * prepare and query_int work through the same handle. SQLite keeps a raw pointer to the BusyWait
 * object, which on_busy reads while a lock is held elsewhere and which set_busy_timeout and
 * give_up_waiting_when change.
 */
#include "back_function/common/sqlite_database.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "back_function/common/paths.hpp"

namespace tessaly::common {

struct SqliteDatabase::BusyWait {
    std::chrono::milliseconds timeout{0};
    std::function<bool()> give_up;
    std::chrono::steady_clock::time_point started;
};

// Waits in short steps, as SQLite's own handler does, looking at `give_up` between them.
int SqliteDatabase::on_busy(void* data, int count) {
    auto& wait = *static_cast<BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    // SQLite passes 0 on the first call for a lock, so the clock starts afresh for each wait.
    if (count == 0) wait.started = now;
    auto limit = wait.timeout;
    // Giving up can only shorten the limit, and it counts from the start of the wait: with a
    // timeout of 5000 ms, a wait already 300 ms old ends at once, while a timeout of 100 ms stays
    // 100.
    if (wait.give_up && wait.give_up()) limit = std::min(limit, std::chrono::milliseconds(BUSY_GRACE));
    if (now - wait.started >= limit) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, Mode mode,
                               std::chrono::milliseconds busy_timeout)
    : name_(to_utf8(file)), busy_(std::make_unique<BusyWait>()) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    const int rc = sqlite3_open_v2(name_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle exists even when the open failed; it carries the message and must be closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        // The destructor does not run when a constructor throws, so the handle is closed here,
        // after its message and code were copied out.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(code, name_ + ": cannot open: " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    set_busy_timeout(busy_timeout);
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close_v2(db_);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), name_(std::move(other.name_)), busy_(std::move(other.busy_)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        // The old connection goes first, while the BusyWait it points to is still alive; replacing
        // busy_ frees that object.
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        name_ = std::move(other.name_);
        busy_ = std::move(other.busy_);
    }
    return *this;
}

void SqliteDatabase::fail(const char* what) const {
    throw SqliteError(sqlite3_extended_errcode(db_), name_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

void SqliteDatabase::exec(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    // The message was allocated by SQLite, so it is copied and then freed before the throw.
    const std::string detail = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw SqliteError(sqlite3_extended_errcode(db_), name_ + ": " + detail);
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed along, so `sql` needs no terminating zero. Only its first statement is
    // compiled.
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK)
        fail("preparing a statement");
    return SqliteStatement(statement, name_);
}

std::int64_t SqliteDatabase::query_int(std::string_view sql) {
    auto statement = prepare(sql);
    // A NULL in the first column also reads as 0, the same as no row.
    return statement.step() ? statement.column_int(0) : 0;
}

void SqliteDatabase::set_busy_timeout(std::chrono::milliseconds timeout) {
    busy_->timeout = timeout;
    // A timeout of 0 or less removes the handler: a locked call then fails at once, and `give_up`
    // is not asked.
    sqlite3_busy_handler(db_, timeout.count() > 0 ? &SqliteDatabase::on_busy : nullptr, busy_.get());
}

void SqliteDatabase::give_up_waiting_when(std::function<bool()> give_up) {
    busy_->give_up = std::move(give_up);
}

void SqliteDatabase::interrupt() {
    if (db_) sqlite3_interrupt(db_);
}

std::int64_t SqliteDatabase::changes() const {
    return sqlite3_changes64(db_);
}

} // namespace tessaly::common
