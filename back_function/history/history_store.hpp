#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "back_function/common/sqlite_database.hpp"
#include "back_function/history/history_query.hpp"
#include "back_function/history/index_fold.hpp"
#include "back_function/history/history_row.hpp"

namespace tessaly::history {

// How much history is kept.
struct Retention {
    int days = 30;
    std::int64_t max_bytes = std::int64_t{1} << 30;
};

// The history database: one table of rows keyed by their time in microseconds (so newest first is
// the key's order and a time range is a key range), and an FTS5 trigram index over the paths for
// substring search. Every failure throws common::SqliteError. One thread at a time per object.
class HistoryStore {
public:
    enum class Access {
        Record, // creates the file and its tables when missing
        Read,   // an existing file, read-only
    };

    HistoryStore(const std::filesystem::path& file, Access access,
                 std::chrono::milliseconds busy_timeout = std::chrono::seconds(5));

    // Adds the rows in one transaction, oldest first, and sets their ids.
    void add(std::vector<HistoryRow>& rows);
    // The rows that match, newest first, at most query.limit of them.
    std::vector<HistoryRow> search(const HistoryQuery& query);
    // The same rows one by one, for long results; `each` returns false to stop.
    void search(const HistoryQuery& query, const std::function<bool(HistoryRow&&)>& each);

    struct Pruned {
        std::int64_t by_age = 0, by_size = 0;
    };
    // Removes rows older than the retention's days, then the oldest until the file fits its size.
    // A stop ends it between its steps (with interrupt(), also within one).
    Pruned prune(const Retention& retention, double now, std::stop_token stop = {});

    // The bytes the rows and their index take in the file.
    std::int64_t used_bytes();
    std::int64_t row_count();
    // Ends a running search or pruning from another thread.
    void interrupt() { db_.interrupt(); }
    void set_busy_timeout(std::chrono::milliseconds timeout) { db_.set_busy_timeout(timeout); }
    void give_up_waiting_when(std::function<bool()> give_up) { db_.give_up_waiting_when(std::move(give_up)); }
    const std::string& name() const { return db_.name(); }

private:
    void create_schema();
    std::int64_t delete_oldest(std::optional<std::int64_t> below_id, std::int64_t how_many,
                               std::stop_token stop);

    // Binds the row's values to parameters 1 to 8 of an insert.
    std::int64_t first_free_id(std::int64_t from);
    static void bind_row(common::SqliteStatement& statement, std::int64_t id, const HistoryRow& row);

    common::SqliteDatabase db_;
    // Rows go into a staging table, then into events with one statement: the text index writes
    // its pending entries out at the end of every statement, so one statement per row would
    // cost a segment per row.
    struct Writing {
        common::SqliteStatement stage, move, clear, taken, restage, walk;
    };
    std::optional<Writing> writing_;
    // The newest id written, read from the file at the first add: each new row's id comes after
    // it, so a burst's batches do not meet the ids of the one before.
    std::optional<std::int64_t> last_id_;
    // Made at the first search that checks rows for its text.
    std::unique_ptr<IndexFold> fold_;
};

// "<file>.damaged-<YYYYmmdd-HHMMSS>" (with "_1", "_2" when taken), where a damaged database and its
// write-ahead log are kept when a new one is started. Returns the new name, or nothing on failure.
std::optional<std::filesystem::path> keep_damaged_aside(const std::filesystem::path& file);

} // namespace tessaly::history
