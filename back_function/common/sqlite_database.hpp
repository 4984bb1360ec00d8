#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "back_function/common/sqlite_error.hpp"
#include "back_function/common/sqlite_statement.hpp"

struct sqlite3;

namespace tessaly::common {

// One connection to an SQLite database file. Every failure throws SqliteError. A connection is
// used by one thread at a time; callers that share one serialise their use of it.
class SqliteDatabase {
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    // Opens the file; a busy database is waited for up to `busy_timeout` before a statement fails.
    explicit SqliteDatabase(const std::filesystem::path& file, Mode mode = Mode::ReadWriteCreate,
                            std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(2000));
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs one or more statements that return no rows.
    void execute(std::string_view sql);
    SqliteStatement prepare(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // The value of a pragma or query that returns one integer.
    std::int64_t query_integer(std::string_view sql);

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Throws SqliteError for a result code that is neither OK, ROW nor DONE.
void check_sqlite(sqlite3* db, int result, std::string_view what);

} // namespace tessaly::common
