#pragma once

#include <stdexcept>
#include <string>

namespace tessaly::common {

// A failure reported by SQLite, with its primary result code, so that callers can tell a busy,
// damaged or full database from other faults.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}

    int code() const { return code_; } // the primary result code (SQLITE_BUSY, ...)
    bool busy() const;                 // locked by another connection beyond the busy timeout
    bool damaged() const;              // not a database, or a damaged one
    bool full() const;                 // the disk (or a quota) is full

private:
    int code_;
};

} // namespace tessaly::common
