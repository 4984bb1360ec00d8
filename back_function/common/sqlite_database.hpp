#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "back_function/common/sqlite_error.hpp"
#include "back_function/common/sqlite_statement.hpp"

struct sqlite3;

namespace tessaly::common {

// One connection to an SQLite database file, closed with the object. Every failure throws
// SqliteError with a text that names the file. A connection is used by one thread at a time;
// threads that share a database each open their own connection.
class SqliteDatabase {
public:
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    // Waits up to `busy_timeout` for another connection's lock before a call fails as locked.
    SqliteDatabase(const std::filesystem::path& file, Mode mode,
                   std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs SQL without parameters (one or more statements, no rows wanted).
    void exec(std::string_view sql);
    SqliteStatement prepare(std::string_view sql);
    // The first column of the first row of a query without parameters; 0 when it gives no row.
    std::int64_t query_int(std::string_view sql);

    void set_busy_timeout(std::chrono::milliseconds timeout);
    // Once `give_up` says so (it may be asked from the waiting thread at any time), a wait for
    // another's lock lasts at most BUSY_GRACE more: a program on its way out waits for no one.
    void give_up_waiting_when(std::function<bool()> give_up);
    static constexpr std::chrono::milliseconds BUSY_GRACE{200};
    // Makes the statement running on this connection fail soon (SQLITE_INTERRUPT); the one call
    // that may come from another thread while the connection is in use.
    void interrupt();
    std::int64_t changes() const;
    // The file name, for messages.
    const std::string& name() const { return name_; }
    sqlite3* handle() const { return db_; }

private:
    [[noreturn]] void fail(const char* what) const;

    struct BusyWait; // on the heap, so that its address stays put when the connection moves
    static int on_busy(void* wait, int count);

    sqlite3* db_ = nullptr;
    std::string name_;
    std::unique_ptr<BusyWait> busy_;
};

} // namespace tessaly::common
