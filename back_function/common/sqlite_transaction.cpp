#include "back_function/common/sqlite_transaction.hpp"

#include "back_function/common/sqlite_database.hpp"

namespace tessaly::common {

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
    db_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (!open_) return;
    try {
        db_.execute("ROLLBACK");
    } catch (...) {
        // SQLite may have rolled back by itself (a full disk); nothing is left open either way.
    }
}

void SqliteTransaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

} // namespace tessaly::common
