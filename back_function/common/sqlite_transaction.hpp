#pragma once

#include "back_function/common/sqlite_database.hpp"

namespace tessaly::common {

// BEGIN on construction, ROLLBACK on destruction unless commit() ran. An immediate transaction
// takes the write lock at once, so a busy database fails at the start and not halfway.
class SqliteTransaction {
public:
    enum class Kind { Deferred, Immediate };
    explicit SqliteTransaction(SqliteDatabase& db, Kind kind = Kind::Immediate);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteDatabase& db_;
    bool open_ = true;
};

} // namespace tessaly::common
