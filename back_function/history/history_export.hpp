#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "back_function/history/history_query.hpp"
#include "back_function/history/history_row.hpp"

namespace tessaly::history {

// The rows as CSV (RFC 4180, a heading line, CRLF line ends) for spreadsheets: times in local
// time, paths as text for people (an undecodable byte shows as U+FFFD).
std::string rows_csv(const std::vector<HistoryRow>& rows);

// One row as a JSON object on one line, with the keys of the journal's event records; paths keep
// their exact bytes (\udcXX for an undecodable byte). Summary rows add "count", "seconds" and "text".
std::string row_json(const HistoryRow& row);

// The rows as a JSON array, one object per line.
std::string rows_json(const std::vector<HistoryRow>& rows);

enum class ExportFormat { Csv, Json };

struct Exported {
    std::int64_t rows = 0;
    std::string error; // empty when the file was written
};

class HistoryStore;

// Writes every row the query finds (its limit aside), newest first, into `target`: under a hidden
// name beside it first, which takes the target's place only once complete. A stop leaves the
// target as it was.
Exported export_rows(HistoryStore& store, HistoryQuery query, ExportFormat format,
                     const std::filesystem::path& target, std::stop_token stop = {});

// The kind as the History view shows it: "Created", ..., "Muted", "Not recorded".
std::string kind_label(const std::string& kind);

} // namespace tessaly::history
