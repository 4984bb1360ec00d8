#include "back_function/history/history_export.hpp"

#include <charconv>
#include <fstream>
#include <limits>
#include <random>

#include "back_function/common/json_string.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/sqlite_error.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/history/history_store.hpp"
#include "platform/state_folder.hpp"

namespace tessaly::history {

namespace fs = std::filesystem;

namespace {

// The columns must stay in the order in which append_csv_row writes them.
constexpr const char* CSV_HEADING = "Time,Status,Source Path,Destination Path,Note\r\n";

// A field with a comma, quote or line break is wrapped in quotes and its inner quotes are doubled:
// a"b becomes "a""b". Other text goes out bare.
void append_csv_field(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Writes four commas whatever the row holds, so the columns stay aligned: a row with neither
// destination nor note ends in ",,".
void append_csv_row(std::string& out, const HistoryRow& row) {
    append_csv_field(out, local_time_text(row.time));
    out += ',';
    append_csv_field(out, kind_label(row.kind));
    out += ',';
    append_csv_field(out, common::display_text(row.src));
    out += ',';
    if (row.dest) append_csv_field(out, common::display_text(*row.dest));
    out += ',';
    if (row.is_summary()) append_csv_field(out, row_text(row));
    out += "\r\n";
}

// to_chars gives the shortest text that reads back as the same double, with a point in any locale.
// 32 characters are enough for that form; on an error nothing is appended.
void append_number(std::string& out, double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc{} ? end : text);
}

} // namespace

std::string kind_label(const std::string& kind) {
    if (kind == KIND_DROPPED) return "Not recorded";
    std::string label = kind;
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

std::string rows_csv(const std::vector<HistoryRow>& rows) {
    std::string out = CSV_HEADING;
    for (const auto& row : rows)
        append_csv_row(out, row);
    return out;
}

// Adds no line break or comma after the object, because the callers separate rows in different
// ways. A missing destination leaves its key out instead of writing null.
std::string row_json(const HistoryRow& row) {
    std::string out = "{\"timestamp\": ";
    common::append_json_string(out, local_time_text(row.time));
    out += ", \"action_type\": ";
    common::append_json_string(out, row.kind);
    out += ", \"src_path\": ";
    common::append_json_string(out, row.src);
    if (row.dest) {
        out += ", \"dest_path\": ";
        common::append_json_string(out, *row.dest);
    }
    out += ", \"exact_time\": ";
    append_number(out, row.time);
    out += ", \"file_id\": " + std::to_string(row.file_id);
    if (row.is_summary()) {
        out += ", \"count\": " + std::to_string(row.count) + ", \"seconds\": ";
        append_number(out, row.seconds);
        out += ", \"text\": ";
        common::append_json_string(out, row_text(row));
    }
    out += '}';
    return out;
}

std::string rows_json(const std::vector<HistoryRow>& rows) {
    if (rows.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += row_json(rows[i]);
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    return out + "]\n";
}

Exported export_rows(HistoryStore& store, HistoryQuery query, ExportFormat format, const fs::path& target,
                     std::stop_token stop) {
    Exported result;
    std::random_device random;
    std::string hidden = ".";
    hidden += common::to_utf8(target.filename());
    hidden += ".tessaly-export-";
    hidden += std::to_string(random());
    const fs::path partial = target.parent_path() / common::to_path(hidden);
    std::error_code ec;
    {
        // The rows tell where the user's files are and went, as the history itself does, which only
        // its owner may read; the export is made as private before a byte goes in.
        if (const auto private_ec = platform::make_private_file(partial)) {
            result.error =
                "cannot write into " + common::to_utf8(target.parent_path()) + ": " + private_ec.message();
            return result;
        }
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            result.error = "cannot write into " + common::to_utf8(target.parent_path());
            return result;
        }
        std::string chunk = format == ExportFormat::Csv ? CSV_HEADING : "[\n";
        query.limit = std::numeric_limits<std::size_t>::max();
        try {
            store.search(query, [&](HistoryRow&& row) {
                if (format == ExportFormat::Csv) {
                    append_csv_row(chunk, row);
                } else {
                    if (result.rows > 0) chunk += ",\n";
                    chunk += row_json(row);
                }
                ++result.rows;
                if (chunk.size() > (1 << 20)) {
                    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                    chunk.clear();
                }
                return out.good() && !stop.stop_requested();
            });
        } catch (const common::SqliteError& e) {
            result.error = e.what();
        }
        if (format == ExportFormat::Json) chunk += result.rows > 0 ? "\n]\n" : "]\n";
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        out.flush();
        if (!out && result.error.empty())
            result.error = "cannot write " + common::to_utf8(partial) + " (is the disk full?)";
    }
    if (result.error.empty() && stop.stop_requested()) result.error = "stopped";
    // The user chose the name, and the file chooser asked before replacing a file there.
    if (result.error.empty()) fs::rename(partial, target, ec);
    if (result.error.empty() && ec)
        result.error = "cannot rename the export to " + common::to_utf8(target) + ": " + ec.message();
    if (!result.error.empty()) fs::remove(partial, ec);
    return result;
}

} // namespace tessaly::history
