#include "back_function/common/sqlite_database.hpp"

#include <string>
#include <utility>

#include <sqlite3.h>

#include "back_function/common/paths.hpp"

namespace tessaly::common {

void check_sqlite(sqlite3* db, int result, std::string_view what) {
    if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
    std::string message(what);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    throw SqliteError(result & 0xFF, message);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, Mode mode,
                               std::chrono::milliseconds busy_timeout) {
    const int flags = (mode == Mode::ReadOnly    ? SQLITE_OPEN_READONLY
                       : mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE
                                                 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    const std::string name = to_utf8(file);
    const int result = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (result != SQLITE_OK) {
        const std::string message = "cannot open " + name + ": " +
                                    (db_ ? std::string(sqlite3_errmsg(db_)) : sqlite3_errstr(result));
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(result & 0xFF, message);
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, static_cast<int>(busy_timeout.count()));
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close(db_); // statements are finalised by their owners first
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void SqliteDatabase::execute(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int result = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (result != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(result);
        sqlite3_free(error);
        throw SqliteError(result & 0xFF, message);
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    check_sqlite(db_,
                 sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement, nullptr),
                 "cannot prepare a statement");
    return SqliteStatement(db_, statement);
}

std::int64_t SqliteDatabase::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t SqliteDatabase::changes() const {
    return sqlite3_changes64(db_);
}

std::int64_t SqliteDatabase::query_integer(std::string_view sql) {
    auto statement = prepare(sql);
    return statement.step() ? statement.integer(0) : 0;
}

} // namespace tessaly::common
