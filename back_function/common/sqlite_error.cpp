/*
 * Sorts errors by the primary code in the low byte, so extended variants count too:
 * SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
 */
#include "back_function/common/sqlite_error.hpp"

#include <sqlite3.h>

namespace tessaly::common {

bool SqliteError::is_damaged() const {
    return primary() == SQLITE_CORRUPT || primary() == SQLITE_NOTADB;
}

bool SqliteError::is_locked() const {
    return primary() == SQLITE_BUSY || primary() == SQLITE_LOCKED;
}

bool SqliteError::is_full() const {
    return primary() == SQLITE_FULL;
}

bool SqliteError::is_interrupted() const {
    return primary() == SQLITE_INTERRUPT;
}

} // namespace tessaly::common
