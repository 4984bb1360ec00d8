#include "back_function/history/history_command.hpp"

#include <charconv>
#include <chrono>
#include <optional>

#include "back_function/common/paths.hpp"
#include "back_function/common/sqlite_error.hpp"
#include "back_function/common/utf8.hpp"
#include "back_function/history/history_export.hpp"
#include "back_function/history/history_recorder.hpp"
#include "back_function/history/history_store.hpp"
#include "back_function/history/time_text.hpp"

namespace tessaly::history {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DEFAULT_LIMIT = 100;
// The words --kind accepts, compared exactly and in lower case. The usage text lists them
// separately, so a new kind has to be added in both places.
const char* const KINDS[] = {"created", "deleted", "renamed", "moved", KIND_MUTED, KIND_DROPPED};

// Returning the exit code lets the parser report and leave in a single return statement.
int usage_error(std::ostream& err, const std::string& message) {
    err << "tessaly-cli: " << message << "\n\n" << history_command_usage();
    return 2;
}

// "2024-05-01 14:30:05  renamed  /home/u/a.txt -> /home/u/b.txt"; bytes as console lines write them.
std::string plain_line(const HistoryRow& row) {
    std::string line = local_time_text(row.time) + "  " + row.kind;
    // Pads the kind to 8 columns so that the paths line up: "moved" gets 3 spaces here. The size
    // test keeps the unsigned subtraction from wrapping for a longer kind.
    line.append(row.kind.size() < 8 ? 8 - row.kind.size() : 0, ' ');
    line += "  ";
    if (row.is_summary()) {
        line += row_text(row, TextFor::Console);
    } else {
        line += common::escaped_text(row.src);
        if (row.dest) line += " -> " + common::escaped_text(*row.dest);
    }
    return line;
}

} // namespace

std::string history_command_usage() {
    return std::string(R"(Usage: tessaly-cli history [--since TIME] [--until TIME] [--kind KIND] [--path TEXT]
                          [--json] [--limit N] [--file DB]
  Prints the lasting history of file activity that the window program records: the newest
  N rows that match (default 100), oldest first, one per line. Without options, the latest.
  --since TIME, --until TIME   only rows from / up to TIME, both ends included; a day stands
                               for all of it, so --since yesterday --until yesterday is one day
  --kind KIND                  created, deleted, renamed, moved, muted (a storm mute's summary)
                               or dropped (events the history could not record)
  --path TEXT                  TEXT in the source or the destination path, in any case
  --json                       one JSON object per line, with the keys of the journal's records
  --limit N                    at most N rows (0: all)
  --file DB                    another history file (default: $XDG_STATE_HOME/tessaly/history.sqlite,
                               else ~/.local/state/tessaly/history.sqlite)
  TIME is )") +
           TIME_FORMS + ".\n";
}

int run_history_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    using namespace std::chrono;
    const double now = duration<double>(system_clock::now().time_since_epoch()).count();
    HistoryQuery query;
    query.limit = DEFAULT_LIMIT;
    bool json = false;
    fs::path file = default_history_file();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out << history_command_usage();
            return 0;
        }
        if (a == "--json") {
            json = true;
            continue;
        }
        if (a != "--since" && a != "--until" && a != "--kind" && a != "--path" && a != "--limit" &&
            a != "--file")
            return usage_error(err, a.starts_with("-") ? "unknown option " + a : "unexpected argument " + a);
        if (i + 1 >= args.size()) return usage_error(err, a + " needs a value");
        const std::string& value = args[++i];
        if (a == "--since" || a == "--until") {
            const auto t = parse_time_text(value, now, a == "--since" ? RangeEnd::Start : RangeEnd::End);
            if (!t) return usage_error(err, "cannot read the time '" + value + "' of " + a);
            (a == "--since" ? query.since : query.until) = t;
        } else if (a == "--kind") {
            bool known = false;
            for (const char* kind : KINDS)
                known = known || value == kind;
            if (!known) return usage_error(err, "unknown kind '" + value + "'");
            query.kind = value;
        } else if (a == "--path") {
            query.text = value;
        } else if (a == "--limit") {
            std::size_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc{} || end != value.data() + value.size())
                return usage_error(err, "--limit needs a whole number, not '" + value + "'");
            query.limit = n == 0 ? std::size_t(-1) : n;
        } else {
            file = common::to_path(value);
        }
    }
    if (file.empty()) {
        err << "tessaly-cli: the system names no folder for the history (neither XDG_STATE_HOME nor HOME)\n";
        return 1;
    }
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        err << "tessaly-cli: no history yet: " << common::to_utf8(file)
            << " does not exist (the window program records it while it runs)\n";
        return 1;
    }
    std::vector<HistoryRow> rows;
    try {
        HistoryStore store(file, HistoryStore::Access::Read);
        rows = store.search(query);
    } catch (const common::SqliteError& e) {
        err << "tessaly-cli: cannot read the history: " << e.what() << "\n";
        return 1;
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        out << (json ? row_json(*it) : plain_line(*it)) << '\n';
    return 0;
}

} // namespace tessaly::history
