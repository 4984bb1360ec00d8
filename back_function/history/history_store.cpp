#include "back_function/history/history_store.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sqlite3.h>

#include "back_function/common/date_format.hpp"
#include "back_function/common/sqlite_transaction.hpp"
#include "back_function/common/text.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/history/index_fold.hpp"
#include "platform/file_io.hpp"
#include "platform/local_calendar.hpp"

namespace tessaly::history {

namespace fs = std::filesystem;
using common::SqliteDatabase;
using common::SqliteError;

namespace {

constexpr int SCHEMA_VERSION = 1;
constexpr std::int64_t PRUNE_CHUNK = 20'000;
// How far ahead of their time a burst's ids may run: the same as the slack of a search's end.
constexpr std::int64_t ID_SLACK = 1'000'000;
constexpr const char* COLUMNS = "e.id, e.time, e.kind, e.src, e.dest, e.file_id, e.count, e.seconds";

std::int64_t micros(double seconds) {
    constexpr double limit = 9.0e18;
    const double us = std::floor(seconds * 1e6);
    if (!std::isfinite(us)) return 0;
    return static_cast<std::int64_t>(std::clamp(us, -limit, limit));
}

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// The text as one FTS5 phrase: with the trigram tokenizer a phrase matches as a substring.
std::string fts_phrase(std::string_view text) {
    std::string phrase = "\"";
    for (char c : text) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + '"';
}

// For text of many trigrams, the index finds candidates by every third trigram and the last
// (each row is then checked for the whole text): a phrase of many trigrams that most paths hold,
// as folder names are, makes the index read all their entries. Absent for text that is not
// well-formed UTF-8 or too short to gain from it.
std::optional<std::string> fts_cover(std::string_view text) {
    std::vector<std::size_t> starts; // the byte offset of each code point, and the end
    for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
        if (!common::decode_utf8(text, i, n)) return std::nullopt;
        starts.push_back(i);
    }
    starts.push_back(text.size());
    const std::size_t points = starts.size() - 1;
    if (points < 6) return std::nullopt;
    std::string query;
    const auto add = [&](std::size_t at) {
        if (!query.empty()) query += " AND ";
        query += fts_phrase(text.substr(starts[at], starts[at + 3] - starts[at]));
    };
    for (std::size_t at = 0; at + 3 <= points; at += 3)
        add(at);
    if (points % 3 != 0) add(points - 3);
    return query;
}

std::string like_pattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

HistoryRow read_row(const common::SqliteStatement& s) {
    HistoryRow row;
    row.id = s.column_int(0);
    row.time = s.column_double(1);
    row.kind = s.column_bytes(2);
    row.src = s.column_bytes(3);
    if (!s.is_null(4)) row.dest = s.column_bytes(4);
    row.file_id = static_cast<std::uint64_t>(s.column_int(5));
    row.count = s.column_int(6);
    row.seconds = s.column_double(7);
    return row;
}

} // namespace

HistoryStore::HistoryStore(const fs::path& file, Access access, std::chrono::milliseconds busy_timeout)
    : db_(file,
          access == Access::Record ? SqliteDatabase::Mode::ReadWriteCreate : SqliteDatabase::Mode::ReadOnly,
          busy_timeout) {
    // Reading the schema is the first touch of the file's content: a file that is no database fails here.
    const std::int64_t version = db_.query_int("PRAGMA user_version");
    const std::int64_t tables = db_.query_int("SELECT count(*) FROM sqlite_master");
    if (version > SCHEMA_VERSION)
        throw SqliteError(SQLITE_CANTOPEN, name() + ": written by a newer version of Tessaly (schema " +
                                               std::to_string(version) + ")");
    if (version == 0 && tables > 0) throw SqliteError(SQLITE_NOTADB, name() + ": not a history database");
    if (access == Access::Read) {
        if (version == 0) throw SqliteError(SQLITE_NOTADB, name() + ": not a history database");
        return;
    }
    db_.exec("PRAGMA synchronous=NORMAL");
    if (version == 0) create_schema();
    if (db_.prepare("PRAGMA journal_mode=WAL").step() == false)
        throw SqliteError(SQLITE_ERROR, name() + ": cannot use a write-ahead log");
    // The log is cut back to this after each checkpoint, so a burst does not leave a large file behind.
    db_.exec("PRAGMA journal_size_limit=67108864");
    db_.exec("PRAGMA temp_store=MEMORY");
    db_.exec("CREATE TEMP TABLE IF NOT EXISTS staged(id INTEGER PRIMARY KEY, time REAL, kind TEXT, src BLOB, "
             "dest BLOB, file_id INTEGER, count INTEGER, seconds REAL)");
    writing_.emplace(Writing{
        db_.prepare("INSERT INTO temp.staged VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
        db_.prepare("INSERT INTO main.events SELECT * FROM temp.staged ORDER BY id"),
        db_.prepare("DELETE FROM temp.staged"),
        db_.prepare("SELECT s.id FROM temp.staged s JOIN main.events e ON e.id = s.id ORDER BY s.id"),
        db_.prepare("UPDATE temp.staged SET id = ?1 WHERE id = ?2"),
        db_.prepare(
            "SELECT id FROM main.events WHERE id >= ?1 UNION SELECT id FROM temp.staged WHERE id >= ?1 "
            "ORDER BY 1"),
    });
}

void HistoryStore::create_schema() {
    // Set before the first table: pruned space is handed back to the file system.
    db_.exec("PRAGMA auto_vacuum=INCREMENTAL");
    common::SqliteTransaction transaction(db_);
    db_.exec(R"(
CREATE TABLE events(
    id INTEGER PRIMARY KEY,
    time REAL NOT NULL,
    kind TEXT NOT NULL,
    src BLOB NOT NULL,
    dest BLOB,
    file_id INTEGER NOT NULL DEFAULT 0,
    count INTEGER NOT NULL DEFAULT 1,
    seconds REAL NOT NULL DEFAULT 0
);
CREATE INDEX events_by_kind ON events(kind, id);
CREATE VIRTUAL TABLE events_text USING fts5(src, dest, content='events', content_rowid='id', tokenize='trigram');
CREATE TRIGGER events_added AFTER INSERT ON events BEGIN
    INSERT INTO events_text(rowid, src, dest) VALUES (new.id, new.src, new.dest);
END;
CREATE TRIGGER events_removed AFTER DELETE ON events BEGIN
    INSERT INTO events_text(events_text, rowid, src, dest) VALUES ('delete', old.id, old.src, old.dest);
END;
)");
    db_.exec("PRAGMA user_version=" + std::to_string(SCHEMA_VERSION));
    transaction.commit();
}

void HistoryStore::bind_row(common::SqliteStatement& statement, std::int64_t id, const HistoryRow& row) {
    statement.bind(1, id).bind(2, row.time).bind_text(3, row.kind).bind_blob(4, row.src);
    if (row.dest)
        statement.bind_blob(5, *row.dest);
    else
        statement.bind_null(5);
    statement.bind(6, static_cast<std::int64_t>(row.file_id)).bind(7, row.count).bind(8, row.seconds);
}

void HistoryStore::add(std::vector<HistoryRow>& rows) {
    if (rows.empty()) return;
    if (!writing_) throw SqliteError(SQLITE_READONLY, name() + ": opened for reading");
    // Oldest first, without reordering the caller's rows.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].time < rows[b].time; });
    if (!last_id_) last_id_ = db_.query_int("SELECT coalesce(max(id), 0) FROM main.events");
    common::SqliteTransaction transaction(db_);
    std::int64_t last = *last_id_;
    for (const std::size_t i : order) {
        // Rows of the same microsecond keep their order one microsecond apart, also across
        // batches; a row from well before the newest (a mute's summary, a clock set back) keeps
        // its own time and is moved past what it meets below.
        std::int64_t id = micros(rows[i].time);
        if (id <= last && id > last - ID_SLACK) id = last + 1;
        rows[i].id = id;
        last = std::max(last, id);
        bind_row(writing_->stage, id, rows[i]);
        writing_->stage.run();
    }
    std::vector<std::int64_t> taken;
    while (writing_->taken.step())
        taken.push_back(writing_->taken.column_int(0));
    writing_->taken.reset();
    for (const std::int64_t id : taken) {
        const std::int64_t free = first_free_id(id);
        writing_->restage.bind(1, free).bind(2, id).run();
        for (auto& row : rows)
            if (row.id == id) row.id = free;
        last = std::max(last, free);
    }
    writing_->move.run();
    writing_->clear.run();
    transaction.commit();
    last_id_ = last;
}

std::int64_t HistoryStore::first_free_id(std::int64_t from) {
    // The ids at and after `from`, in order, in the table and among the rows being added: the
    // first one missing is free. The walk stops there.
    std::int64_t candidate = from;
    auto& walk = writing_->walk;
    walk.bind(1, from);
    while (walk.step()) {
        const std::int64_t id = walk.column_int(0);
        if (id > candidate) break;
        if (id == candidate) ++candidate;
    }
    walk.reset();
    return candidate;
}

std::vector<HistoryRow> HistoryStore::search(const HistoryQuery& query) {
    std::vector<HistoryRow> rows;
    search(query, [&rows](HistoryRow&& row) {
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

void HistoryStore::search(const HistoryQuery& query, const std::function<bool(HistoryRow&&)>& each) {
    const std::string text(common::trim_blanks(query.text));
    const bool indexed = code_points(text) >= 3;
    const std::optional<std::string> cover = indexed ? fts_cover(text) : std::nullopt;
    std::string folded;
    if (cover) {
        if (!fold_) fold_ = std::make_unique<IndexFold>(db_.handle());
        folded = fold_->fold(text);
    }
    std::string sql = std::string("SELECT ") + COLUMNS;
    std::string key = "e.id";
    if (indexed) {
        // The text index drives, newest first, and stops at the limit.
        sql += " FROM events_text JOIN events e ON e.id = events_text.rowid WHERE events_text MATCH ?1";
        key = "events_text.rowid";
    } else if (!text.empty()) {
        // Too short for trigrams: a scan, newest first, that also stops at the limit.
        sql += " FROM events e WHERE (CAST(e.src AS TEXT) LIKE ?1 ESCAPE '\\' OR CAST(e.dest AS TEXT) LIKE "
               "?1 ESCAPE '\\')";
    } else {
        sql += " FROM events e WHERE 1";
    }
    if (!query.kind.empty()) sql += " AND e.kind = ?2";
    // The key is the time in microseconds, nudged up by at most a few for rows of the same
    // microsecond: the key range narrows the search, the time column decides.
    if (query.since) sql += " AND " + key + " >= ?3 AND e.time >= ?5";
    if (query.until) sql += " AND " + key + " <= ?4 AND e.time <= ?6";
    if (query.before_id) sql += " AND " + key + " < ?7";
    sql += " ORDER BY " + key + " DESC LIMIT ?8";

    auto statement = db_.prepare(sql);
    if (indexed)
        statement.bind_text(1, cover ? *cover : fts_phrase(text));
    else if (!text.empty())
        statement.bind_text(1, like_pattern(text));
    if (!query.kind.empty()) statement.bind_text(2, query.kind);
    if (query.since) statement.bind(3, micros(*query.since)).bind(5, *query.since);
    if (query.until) statement.bind(4, micros(*query.until) + ID_SLACK).bind(6, *query.until);
    if (query.before_id) statement.bind(7, *query.before_id);
    constexpr auto most = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    // Candidates are checked here, so the limit is counted here too.
    statement.bind(8, cover ? std::int64_t{-1} : static_cast<std::int64_t>(std::min(query.limit, most)));
    std::size_t given = 0;
    while (given < query.limit && statement.step()) {
        HistoryRow row = read_row(statement);
        if (cover && fold_->fold(row.src).find(folded) == std::string::npos &&
            (!row.dest || fold_->fold(*row.dest).find(folded) == std::string::npos))
            continue;
        ++given;
        if (!each(std::move(row))) return;
    }
}

std::int64_t HistoryStore::used_bytes() {
    return (db_.query_int("PRAGMA page_count") - db_.query_int("PRAGMA freelist_count")) *
           db_.query_int("PRAGMA page_size");
}

std::int64_t HistoryStore::row_count() {
    return db_.query_int("SELECT count(*) FROM events");
}

std::int64_t HistoryStore::delete_oldest(std::optional<std::int64_t> below_id, std::int64_t how_many,
                                         std::stop_token stop) {
    auto statement = db_.prepare(
        below_id ? "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE id < ?1 ORDER BY id LIMIT ?2)"
                 : "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY id LIMIT ?2)");
    std::int64_t removed = 0;
    while (how_many > 0 && !stop.stop_requested()) {
        // Short transactions, so the journal's batches and the History view never wait long.
        common::SqliteTransaction transaction(db_);
        if (below_id) statement.bind(1, *below_id);
        statement.bind(2, std::min(how_many, PRUNE_CHUNK));
        statement.run();
        const std::int64_t n = db_.changes();
        transaction.commit();
        removed += n;
        how_many -= n;
        if (n < PRUNE_CHUNK) break;
    }
    return removed;
}

HistoryStore::Pruned HistoryStore::prune(const Retention& retention, double now, std::stop_token stop) {
    Pruned pruned;
    if (!writing_) return pruned;
    pruned.by_age = delete_oldest(micros(now - double(retention.days) * 86400.0),
                                  std::numeric_limits<std::int64_t>::max(), stop);
    // The text index keeps what was deleted as markers until its segments are merged: merged
    // into one, it gives the space back, and the size per row can be measured.
    const auto compact = [&] {
        db_.exec("INSERT INTO events_text(events_text) VALUES('optimize')");
        db_.exec("PRAGMA incremental_vacuum");
    };
    if (!stop.stop_requested() && used_bytes() > retention.max_bytes) {
        compact();
        for (int pass = 0; pass < 3 && !stop.stop_requested(); ++pass) {
            const std::int64_t used = used_bytes(), rows = row_count();
            if (used <= retention.max_bytes || rows == 0) break;
            // Down to 90%, so that the next rows do not call for another pruning at once.
            const double per_row = double(used) / double(rows);
            const double excess = (double(used) - 0.9 * double(retention.max_bytes)) / per_row;
            pruned.by_size += delete_oldest(
                std::nullopt, std::clamp<std::int64_t>(std::int64_t(std::ceil(excess)), 1, rows), stop);
            if (stop.stop_requested()) break;
            compact();
        }
    }
    if (pruned.by_age + pruned.by_size > 0) {
        db_.exec("PRAGMA incremental_vacuum");
        db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    return pruned;
}

std::optional<fs::path> keep_damaged_aside(const fs::path& file) {
    const auto local = platform::local_calendar(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const std::string stamp =
        local ? common::format_date_time("%Y%m%d-%H%M%S", *local, common::DirectiveRules::Strict).text
              : "unknown";
    std::error_code ec;
    for (int n = 0; n < 1000; ++n) {
        std::string suffix = ".damaged-";
        suffix += stamp;
        if (n > 0) suffix += '_' + std::to_string(n);
        fs::path aside = file;
        aside += suffix;
        if (const auto renamed = platform::rename_no_replace(file, aside)) {
            if (renamed == std::errc::file_exists) continue;
            return std::nullopt;
        }
        // The log may hold the last good pages; it goes with the file, under the name SQLite looks for.
        fs::path wal = file;
        wal += "-wal";
        fs::path wal_aside = aside;
        wal_aside += "-wal";
        if (fs::exists(wal, ec)) (void)platform::rename_no_replace(wal, wal_aside);
        fs::path shm = file;
        shm += "-shm";
        fs::remove(shm, ec);
        return aside;
    }
    return std::nullopt;
}

} // namespace tessaly::history
