#include "back_function/common/sqlite_error.hpp"

#include <sqlite3.h>

namespace tessaly::common {

bool SqliteError::busy() const {
    return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED;
}

bool SqliteError::damaged() const {
    return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

bool SqliteError::full() const {
    return code_ == SQLITE_FULL;
}

} // namespace tessaly::common
