/*
 * Exercises the SQLite wrapper on real database files, each in a temporary folder of its own.
 * Statements are prepared, bound by one-based parameter number, stepped, and read by zero-based
 * column. Transactions tie a write to a scope, and failures arrive as SqliteError, which tells
 * damage, lock and interruption apart. Two connections to one file show the lock wait, and a
 * second thread shows the interrupt.
 */
#include "back_function/common/sqlite_database.hpp"
#include "back_function/common/sqlite_transaction.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace tessaly::common {
namespace {
using namespace std::chrono_literals;
using Mode = SqliteDatabase::Mode;

TEST(Sqlite, BindsAndReadsEveryTypeWithExactBytes) {
    test::TempDir dir;
    SqliteDatabase db(dir / "t.sqlite", Mode::ReadWriteCreate);
    db.exec("CREATE TABLE t(i INTEGER, d REAL, s TEXT, b BLOB, n)");
    // The length is given because a C string would end at the NUL and lose the "b"; it makes four
    // bytes: a, 0xFF, NUL, b.
    const std::string bytes("a\xff\0b", 4); // not UTF-8, with a NUL inside
    db.prepare("INSERT INTO t VALUES(?1, ?2, ?3, ?4, ?5)")
        .bind(1, std::int64_t{-9'000'000'000'000})
        .bind(2, 0.25)
        .bind_text(3, "Ж")
        .bind_blob(4, bytes)
        .bind_null(5)
        .run();
    // Only b is set in this second row, so column 3 of the query below must tell an empty blob
    // from NULL.
    db.prepare("INSERT INTO t(b) VALUES(?1)").bind_blob(1, "").run();
    auto read = db.prepare("SELECT i, d, s, b, n FROM t ORDER BY rowid");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.column_int(0), -9'000'000'000'000);
    EXPECT_EQ(read.column_double(1), 0.25);
    EXPECT_EQ(read.column_bytes(2), "Ж");
    EXPECT_EQ(read.column_bytes(3), bytes);
    EXPECT_TRUE(read.is_null(4));
    ASSERT_TRUE(read.step());
    EXPECT_FALSE(read.is_null(3)); // an empty blob stays a blob, not NULL
    EXPECT_EQ(read.column_bytes(3), "");
    EXPECT_FALSE(read.step());
}

// The inner scopes matter: the first transaction is rolled back when its object is destroyed, so
// the count is taken after the closing brace. The second differs only in its commit.
TEST(Sqlite, ATransactionNotCommittedIsRolledBack) {
    test::TempDir dir;
    SqliteDatabase db(dir / "t.sqlite", Mode::ReadWriteCreate);
    db.exec("CREATE TABLE t(x)");
    {
        SqliteTransaction transaction(db);
        db.exec("INSERT INTO t VALUES(1)");
    }
    EXPECT_EQ(db.query_int("SELECT count(*) FROM t"), 0);
    {
        SqliteTransaction transaction(db);
        db.exec("INSERT INTO t VALUES(1)");
        transaction.commit();
    }
    EXPECT_EQ(db.query_int("SELECT count(*) FROM t"), 1);
}

TEST(Sqlite, ErrorsNameTheFileAndTellTheirKind) {
    test::TempDir dir;
    // Not a database at all.
    const auto junk = dir.write("junk.sqlite", std::string(8192, 'x'));
    // SQLite may open a file without reading its header, so the junk can go unnoticed until the
    // first query. Opening and querying therefore share one try block.
    try {
        SqliteDatabase db(junk, Mode::ReadWrite);
        db.query_int("SELECT count(*) FROM sqlite_master");
        FAIL() << "a file of junk was read as a database";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.is_damaged());
        EXPECT_NE(std::string(e.what()).find("junk.sqlite"), std::string::npos) << e.what();
    }
    // Missing, and not to be created.
    EXPECT_THROW(SqliteDatabase(dir / "missing.sqlite", Mode::ReadWrite), SqliteError);
    // Bad SQL says what is wrong.
    SqliteDatabase db(dir / "t.sqlite", Mode::ReadWriteCreate);
    try {
        db.prepare("SELEC 1");
        FAIL();
    } catch (const SqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
    }
}

// The transaction takes the write lock when it is constructed, so the second connection fails
// there and not at a first INSERT.
TEST(Sqlite, AWriterWaitsForTheBusyTimeoutThenFailsAsLocked) {
    test::TempDir dir;
    SqliteDatabase holder(dir / "t.sqlite", Mode::ReadWriteCreate);
    // WAL is set before the transaction begins, as SQLite does not switch the journal mode inside
    // one.
    holder.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
    SqliteTransaction held(holder);
    SqliteDatabase other(dir / "t.sqlite", Mode::ReadWrite, 50ms);
    const auto started = std::chrono::steady_clock::now();
    try {
        SqliteTransaction transaction(other);
        FAIL() << "took a write lock that another connection holds";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.is_locked()) << e.what();
    }
    // The wait is set to 50 ms; asking for 40 leaves room for coarse timing and still shows that
    // the failure was not immediate.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);
}

TEST(Sqlite, InterruptEndsALongQueryFromAnotherThread) {
    test::TempDir dir;
    SqliteDatabase db(dir / "t.sqlite", Mode::ReadWriteCreate);
    auto endless = db.prepare("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                              "SELECT count(*) FROM n");
    // The pause lets step() get under way, since SQLite's interrupt acts on statements that are
    // running. Declared after db and the statement, the jthread is joined before either is
    // destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        db.interrupt();
    });
    try {
        // The recursion has no end and count(*) gives no row before its end, so only the interrupt
        // can bring this call back.
        endless.step();
        FAIL();
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.is_interrupted()) << e.what();
    }
}

} // namespace
} // namespace tessaly::common
