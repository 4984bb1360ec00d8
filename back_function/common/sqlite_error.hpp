#pragma once

#include <stdexcept>
#include <string>

namespace tessaly::common {

// A failed SQLite call: the extended result code and a text naming the database and the cause.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

    int code() const { return code_; } // extended result code (SQLITE_BUSY_SNAPSHOT, ...)
    int primary() const { return code_ & 0xff; }
    // The file is not a database, or its content is damaged.
    bool is_damaged() const;
    // Another connection holds a lock for longer than the busy timeout.
    bool is_locked() const;
    // The disk or the quota is full.
    bool is_full() const;
    // The statement was ended by SqliteDatabase::interrupt.
    bool is_interrupted() const;

private:
    int code_;
};

} // namespace tessaly::common
