/*
 * Writes file-event rows to a history database on disk and checks what searching, pruning and
 * reopening give back. The fixture stores seven rows at separate times and closes its store, so a
 * search result can be compared as a bare list of times. Tests then open the same file for
 * reading, or for recording when they add rows of their own. The standalone tests at the end use
 * fresh folders for long search text, pruning, and foreign or damaged files. Several expectations
 * rest on ids that follow the row time in microseconds, so that order by id is order by time.
 */
#include "back_function/history/history_store.hpp"

#include <gtest/gtest.h>

#include "back_function/common/sqlite_error.hpp"
#include "tests/history/history_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::history {
namespace {
using test::file_row;
using test::times_of;
using Times = std::vector<double>;

constexpr double DAY = 86400;

class HistoryStoreTest : public ::testing::Test {
protected:
    // The muted row is appended last although its time, 5000, falls between two others, so the
    // expected lists show order by time and not by insertion. The store is local, which closes it
    // before a test opens the file again.
    void SetUp() override {
        HistoryStore store(file(), HistoryStore::Access::Record);
        std::vector<HistoryRow> rows{
            file_row(1000, "created", "/home/u/Documents/report.docx"),
            file_row(2000, "renamed", "/home/u/a.txt", "/home/u/Notes.TXT"),
            file_row(3000, "moved", "/home/u/x/photo.jpg", "/home/u/Pictures/photo.jpg"),
            file_row(4000, "deleted", "/home/u/Documents/old report.docx",
                     "/home/u/.local/share/Trash/files/old report.docx"),
            file_row(6000, "created", "/home/u/ab"),
            file_row(7000, "created", "/home/u/Журнал звіт.odt"),
        };
        HistoryRow muted = file_row(5000, KIND_MUTED, "/home/u/build");
        // The summary text is built from these two numbers: 412 and 10 become "412 events in
        // /home/u/build muted for 10 s".
        muted.count = 412;
        muted.seconds = 10;
        rows.push_back(muted);
        store.add(rows);
    }
    std::filesystem::path file() const { return dir / "history.sqlite"; }

    // Opens a new reading store on each call, so the result comes from the file and not from the
    // object that wrote it. The burst test calls this while its recording store is still open.
    Times search(HistoryQuery query) {
        HistoryStore store(file(), HistoryStore::Access::Read);
        return times_of(store.search(query));
    }

    test::TempDir dir;
};

TEST_F(HistoryStoreTest, FindsByTextKindAndTimeNewestFirst) {
    struct Case {
        const char* name;
        HistoryQuery query;
        Times expected;
    };
    // The id 4'000'000'000 is 4000 s in microseconds, which is the deleted row. before_id leaves
    // that row itself out, so a limit of 2 gives 3000 and 2000. As a LIKE wildcard a lone % would
    // match every row, hence the empty list. "REPORT.docx" finds 4000 through "old report.docx",
    // so the text may start anywhere in a path.
    const Case cases[] = {
        {"everything", {}, {7000, 6000, 5000, 4000, 3000, 2000, 1000}},
        {"a name, in any case", {.text = "REPORT.docx"}, {4000, 1000}},
        {"the destination path too", {.text = "notes.txt"}, {2000}},
        {"a folder", {.text = "/Pictures/"}, {3000}},
        {"non-ASCII, case folded", {.text = "журнал"}, {7000}},
        {"a summary by its folder", {.text = "build"}, {5000}},
        {"two letters, without the index", {.text = "ab"}, {6000}},
        {"wildcards are plain characters", {.text = "%"}, {}},
        {"quotes cannot break the search", {.text = "\"report"}, {}},
        {"a kind", {.kind = "moved"}, {3000}},
        {"text and kind", {.text = "report", .kind = "deleted"}, {4000}},
        {"a time range, both ends included", {.since = 2000, .until = 4000}, {4000, 3000, 2000}},
        {"text within a range", {.text = "report", .since = 1500}, {4000}},
        {"since only", {.since = 6500}, {7000}},
        {"the next page", {.before_id = 4'000'000'000, .limit = 2}, {3000, 2000}},
        {"the next page of a search", {.text = "home", .before_id = 3'000'000'000, .limit = 1}, {2000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search(c.query), c.expected) << c.name;
}

TEST_F(HistoryStoreTest, RowsSurviveReopeningWithTheirExactBytes) {
    // The literal is split because a hex escape swallows every hex digit that follows, and the b
    // of "b.txt" would become part of it.
    const std::string odd_name = "/home/u/a\xff"
                                 "b.txt"; // not UTF-8, as Linux allows
    {
        // The inner block closes the recording store, so the rows below are read from a file
        // opened anew.
        HistoryStore store(file(), HistoryStore::Access::Record);
        std::vector<HistoryRow> rows{file_row(8000, "renamed", odd_name, "/home/u/c\x80.txt")};
        store.add(rows);
    }
    HistoryStore store(file(), HistoryStore::Access::Read);
    // The fixture's newest row is at 7000, so this range holds just the row added above.
    const auto rows = store.search({.since = 8000});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].src, odd_name);
    EXPECT_EQ(rows[0].dest, "/home/u/c\x80.txt");
    // Nothing in this test sets a file id; 8000 is the time handed to file_row.
    EXPECT_EQ(rows[0].file_id, 8000u);
    const auto muted = store.search({.kind = KIND_MUTED});
    ASSERT_EQ(muted.size(), 1u);
    EXPECT_EQ(row_text(muted[0]), "412 events in /home/u/build muted for 10 s");
}

TEST_F(HistoryStoreTest, RowsOfOneMicrosecondStayApartAndInOrder) {
    HistoryStore store(file(), HistoryStore::Access::Record);
    std::vector<HistoryRow> rows{file_row(9000, "created", "/first"), file_row(9000, "created", "/second")};
    store.add(rows);
    std::vector<HistoryRow> later{file_row(9000, "created", "/third")}; // a later batch, same time
    // This add has to step past the ids taken by the earlier one, not just keep its own batch
    // apart.
    store.add(later);
    const auto found = store.search({.since = 9000});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].src, "/third");
    EXPECT_EQ(found[2].src, "/first");
    // Equal times leave the id as the only thing that can order these rows, so it must grow with
    // each row written.
    EXPECT_LT(found[1].id, found[0].id);
}

TEST_F(HistoryStoreTest, BurstsOfOneMicrosecondAndLateRowsAllFindAFreeId) {
    HistoryStore store(file(), HistoryStore::Access::Record);
    // Batches of a burst whose events share one time, as fast volumes deliver them.
    std::vector<std::string> names;
    // The 10,000 rows need as many different ids although they share one time. Starting from
    // 10'000'000'000 they reach at least 10'000'009'999, about 10 ms past their real time.
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<HistoryRow> rows;
        for (int i = 0; i < 5000; ++i) {
            names.push_back("/burst/f" + std::to_string(batch * 5000 + i));
            rows.push_back(file_row(10000, "created", names.back()));
        }
        store.add(rows);
    }
    std::vector<HistoryRow> later{file_row(10010, "created", "/later")};
    store.add(later);
    // A summary whose time lies inside the burst's ids, written after rows well beyond it.
    HistoryRow summary = file_row(10000.002, KIND_MUTED, "/burst");
    summary.count = 7;
    std::vector<HistoryRow> late{summary};
    // The summary's own time gives 10'000'002'000, which a burst row already holds. add writes the
    // id it settled on back into the caller's row, and the next check reads it there.
    store.add(late);
    EXPECT_GT(late[0].id, 10'000'000'000 + 9999);

    // The limit is set above the 10,001 rows expected, so that it cannot cut the list. The end of
    // 10000.5 keeps out the row at 10010.
    const auto burst = store.search({.since = 9999, .until = 10000.5, .limit = 20'000});
    ASSERT_EQ(burst.size(), names.size() + 1);
    EXPECT_EQ(burst.front().id, late[0].id);
    // Index 0 is the summary, so index 1 pairs with the last name, 9999, and index 10,000 with the
    // first. ASSERT stops at the first mismatch instead of reporting thousands.
    for (std::size_t i = 1; i < burst.size(); ++i) // newest first: the burst in reverse order
        ASSERT_EQ(burst[i].src, names[names.size() - i]) << i;
    EXPECT_EQ(search({.since = 10001}), Times{10010});
}

TEST(HistoryStore, LongTextIsFoundWholeNotAsItsPieces) {
    test::TempDir dir;
    HistoryStore store(dir.path() / "history.sqlite", HistoryStore::Access::Record);
    std::vector<HistoryRow> rows{
        file_row(100, "created", "/home/u/report-draft.txt"),
        file_row(200, "created", "/home/u/report/-draft"),                     // every piece, not the whole
        file_row(300, "renamed", "/home/u/report", "/home/u/x-draft"),         // pieces in both paths
        file_row(400, "renamed", "/home/u/a", "/home/u/Old REPORT-Draft.odt"), // the whole, in the new path
        file_row(500, "created", "/home/u/Звіт-чернетка.odt"),
    };
    store.add(rows);
    EXPECT_EQ(times_of(store.search({.text = "report-draft"})), (Times{400, 100}));
    EXPECT_EQ(times_of(store.search({.text = "report-draft", .limit = 1})), Times{400});
    EXPECT_EQ(times_of(store.search({.text = "ЗВІТ-Чернетка"})), Times{500});
    // Differs from the stored name by a single letter inside the second word, so most of the text
    // matches and the row must still stay out.
    EXPECT_EQ(times_of(store.search({.text = "звіт-чорнетка"})), Times{});
}

TEST(HistoryStore, PrunesByAgeThenBySize) {
    test::TempDir dir;
    const double now = 1'700'000'000;
    HistoryStore store(dir / "h.sqlite", HistoryStore::Access::Record);
    std::vector<HistoryRow> rows{file_row(now - 40 * DAY, "created", "/old"),
                                 file_row(now - 10 * DAY, "created", "/recent")};
    store.add(rows);
    // The size limit of 1 GiB is far above what two rows take, so only age can remove anything.
    // With now passed in, the 30-day cut lies between the two rows whatever the real date is.
    auto pruned = store.prune({.days = 30, .max_bytes = std::int64_t{1} << 30}, now);
    EXPECT_EQ(pruned.by_age, 1);
    EXPECT_EQ(times_of(store.search({})), Times{now - 10 * DAY});

    // Without clearing, the two earlier rows would be added a second time.
    rows.clear();
    for (int i = 0; i < 6000; ++i)
        rows.push_back(
            file_row(now - 5 * DAY + i, "created",
                     "/home/user/projects/a fairly long folder name/file number " + std::to_string(i)));
    store.add(rows);
    // This is 524,288 bytes. The new rows are about five days old, so the 30-day rule spares them
    // and only size can remove them. The assertion below makes sure there is something to cut.
    const std::int64_t limit = 512 << 10;
    ASSERT_GT(store.used_bytes(), limit);
    pruned = store.prune({.days = 30, .max_bytes = limit}, now);
    EXPECT_GT(pruned.by_size, 0);
    EXPECT_LE(store.used_bytes(), limit);
    // The oldest went; the newest stayed.
    const auto newest = store.search({.limit = 1});
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].src, "/home/user/projects/a fairly long folder name/file number 5999");
    // "/recent" is the oldest row left after the first prune, so it has to go first, and the text
    // search must lose it too.
    EXPECT_TRUE(store.search({.text = "/recent"}).empty());
}

TEST(HistoryStore, RefusesFilesThatAreNotItsOwn) {
    test::TempDir dir;
    // Reading must not create an empty database where none exists.
    EXPECT_THROW(HistoryStore(dir / "missing.sqlite", HistoryStore::Access::Read), common::SqliteError);
    {
        common::SqliteDatabase other(dir / "other.sqlite", common::SqliteDatabase::Mode::ReadWriteCreate);
        other.exec("CREATE TABLE notes(x)");
    }
    // A plain EXPECT_THROW could not look into the exception, and a valid database with a foreign
    // table has to be reported as damaged. FAIL returns from the test if nothing is thrown.
    try {
        HistoryStore store(dir / "other.sqlite", HistoryStore::Access::Record);
        FAIL() << "took another program's database for its own";
    } catch (const common::SqliteError& e) {
        EXPECT_TRUE(e.is_damaged()) << e.what();
    }
}

TEST(HistoryStore, KeepsADamagedFileAsideWithItsLog) {
    test::TempDir dir;
    const auto file = dir.write("history.sqlite", "junk");
    // SQLite finds a write-ahead log by the database name plus "-wal", so the log has to follow
    // the file under its new name.
    dir.write("history.sqlite-wal", "log");
    const auto aside = keep_damaged_aside(file);
    ASSERT_TRUE(aside);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(aside->filename().string().find("history.sqlite.damaged-"), std::string::npos);
    EXPECT_EQ(test::read_file(*aside), "junk");
    EXPECT_EQ(test::read_file(aside->string() + "-wal"), "log");
    // A second damaged file the same second gets a name of its own.
    dir.write("history.sqlite", "junk 2");
    const auto second = keep_damaged_aside(file);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *aside);
    // The first copy must still hold its own content, which shows that the second one did not
    // overwrite it.
    EXPECT_EQ(test::read_file(*aside), "junk");
}

} // namespace
} // namespace tessaly::history
