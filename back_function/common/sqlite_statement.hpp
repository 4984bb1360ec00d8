#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace tessaly::common {

// One prepared statement. Parameters are numbered from 1 as in the SQL text ("?1", "?2" or "?");
// columns from 0. Used by one thread at a time, like its database.
class SqliteStatement {
public:
    SqliteStatement(sqlite3_stmt* statement, std::string database_name);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    // Text must be UTF-8; use bind_blob for bytes that may not be (file names on Linux).
    SqliteStatement& bind_text(int index, std::string_view value);
    SqliteStatement& bind_blob(int index, std::string_view bytes);
    SqliteStatement& bind_null(int index);

    // Runs to the next row: true when a row is there to read, false when the statement is done.
    bool step();
    // Runs a statement that gives no rows, then resets it for the next use.
    void run();
    // Makes the statement ready to run again; the bindings are cleared.
    void reset();

    bool is_null(int column) const;
    std::int64_t column_int(int column) const;
    double column_double(int column) const;
    // Text or blob, as the exact bytes stored; empty for NULL.
    std::string column_bytes(int column) const;

private:
    void check(int rc, const char* what) const;

    sqlite3_stmt* statement_ = nullptr;
    std::string database_name_;
};

} // namespace tessaly::common
