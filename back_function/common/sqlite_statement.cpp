/*
 * Carries one prepared statement through its cycle: bind values, step to a row, read its columns,
 * reset. The bind calls return the statement itself, so they can be chained. Failures while
 * binding or stepping are thrown as SqliteError, with the code and text taken from the connection
 * that the statement belongs to; the column readers report none.
 */
#include "back_function/common/sqlite_statement.hpp"

#include <utility>

#include <sqlite3.h>

#include "back_function/common/sqlite_error.hpp"

namespace tessaly::common {

// Takes over the statement: the destructor finalizes it, so the caller must not.
SqliteStatement::SqliteStatement(sqlite3_stmt* statement, std::string database_name)
    : statement_(statement), database_name_(std::move(database_name)) {}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), database_name_(std::move(other.database_name_)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        database_name_ = std::move(other.database_name_);
    }
    return *this;
}

void SqliteStatement::check(int rc, const char* what) const {
    if (rc == SQLITE_OK) return;
    // SQL that holds no statement, such as a lone comment, prepares to a null pointer without an
    // error. That has no connection to ask, so the bare result code then gives both code and text.
    sqlite3* db = sqlite3_db_handle(statement_);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    throw SqliteError(code,
                      database_name_ + ": " + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value), "binding a parameter");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    check(sqlite3_bind_double(statement_, index, value), "binding a parameter");
    return *this;
}

SqliteStatement& SqliteStatement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end right
    // after it.
    check(sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "binding a parameter");
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::string_view bytes) {
    // A zero-length blob still needs a non-null pointer, or SQLite stores NULL.
    static const char empty = 0;
    check(sqlite3_bind_blob64(statement_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                              SQLITE_TRANSIENT),
          "binding a parameter");
    return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index) {
    check(sqlite3_bind_null(statement_, index), "binding a parameter");
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error of a step stays on the statement until it is reset; reset now so it can run again.
    sqlite3* db = sqlite3_db_handle(statement_);
    // Code and message are copied before the reset, since a later call on the connection may
    // replace them.
    const int code = sqlite3_extended_errcode(db);
    const std::string message = sqlite3_errmsg(db);
    // The bound values survive this reset, unlike the one in reset(), so the same step can be
    // tried again.
    sqlite3_reset(statement_);
    throw SqliteError(code, database_name_ + ": " + message);
}

void SqliteStatement::run() {
    // Rows that do come are passed over. If step throws, the reset below is skipped: the statement
    // is already rewound, but its bindings remain.
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    // The result is ignored because it only repeats the error of the last step, which step() has
    // already thrown.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::column_int(int column) const {
    // NULL reads as 0 here, so ask is_null first where the difference matters.
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::column_double(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::column_bytes(int column) const {
    // Blob first, then the size: the documented order that never converts the value in between.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back
    // empty. The copy is needed because the pointer does not outlive the next step.
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

} // namespace tessaly::common
