#include "back_function/common/sqlite_statement.hpp"

#include <utility>

#include <sqlite3.h>

#include "back_function/common/sqlite_database.hpp"

namespace tessaly::common {

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(statement_);
        db_ = other.db_;
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    check_sqlite(db_, sqlite3_bind_int64(statement_, index, value), "cannot bind a value");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    check_sqlite(db_, sqlite3_bind_double(statement_, index, value), "cannot bind a value");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::nullopt_t) {
    check_sqlite(db_, sqlite3_bind_null(statement_, index), "cannot bind a value");
    return *this;
}

SqliteStatement& SqliteStatement::bind_text(int index, std::string_view value) {
    check_sqlite(db_,
                 sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8),
                 "cannot bind a value");
    return *this;
}

SqliteStatement& SqliteStatement::bind_blob(int index, std::string_view value) {
    // A zero-length blob with a null pointer would be stored as NULL.
    static const char empty = 0;
    check_sqlite(db_,
                 sqlite3_bind_blob64(statement_, index, value.empty() ? &empty : value.data(), value.size(),
                                     SQLITE_TRANSIENT),
                 "cannot bind a value");
    return *this;
}

bool SqliteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    // The step's error code is the statement's; reset so the statement can be used again.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(statement_);
    throw SqliteError(result & 0xFF, message);
}

void SqliteStatement::run() {
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::text(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> SqliteStatement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

} // namespace tessaly::common
