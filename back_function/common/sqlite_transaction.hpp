#pragma once

namespace tessaly::common {

class SqliteDatabase;

// BEGIN IMMEDIATE on construction, so that the write lock is taken (or waited for) before the
// first statement; rolled back on destruction unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void commit();

private:
    SqliteDatabase& db_;
    bool open_ = true;
};

} // namespace tessaly::common
