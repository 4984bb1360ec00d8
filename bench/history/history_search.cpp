// Searches of the History view over a million rows (a month of activity in a home folder): the
// first page by a name, by folder text, by a time range and by both, and a text that matches
// nothing; the median wall time of each. Text of three characters or more goes through the
// trigram index; shorter text is a scan, shown for information.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "back_function/history/history_store.hpp"
#include "bench/result_line.hpp"

namespace {
using namespace tessaly;

constexpr int ROWS = 1'000'000;
constexpr std::size_t PAGE = 201;                      // the History view's page and one more
constexpr double START = 1'780'000'000, SPACING = 2.6; // a month, a row every 2.6 s

const char* const TOPS[] = {"Documents", "Pictures", "Music",  "Downloads",
                            "projects",  "Desktop",  ".cache", "build"};
const char* const WORDS[] = {"report", "photo", "invoice", "notes", "draft",  "summary", "track",  "budget",
                             "letter", "scan",  "backup",  "plan",  "slides", "recipe",  "ticket", "manual"};
const char* const EXTS[] = {".pdf", ".jpg", ".txt", ".odt", ".png", ".mp3", ".cpp", ".o"};
const char* const KINDS[] = {"created", "modified", "renamed", "moved", "deleted"};

std::string path_of(int i) {
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    char path[160];
    std::snprintf(path, sizeof path, "/home/user/%s/folder-%u/%s-%d%s", TOPS[h % 8], (h >> 3) % 400,
                  WORDS[(h >> 12) % 16], i, EXTS[(h >> 16) % 8]);
    return path;
}

void fill(const std::filesystem::path& file) {
    history::HistoryStore store(file, history::HistoryStore::Access::Record);
    std::vector<history::HistoryRow> rows;
    for (int i = 0; i < ROWS; ++i) {
        history::HistoryRow row;
        row.time = START + SPACING * i;
        row.kind = KINDS[i % 5];
        row.src = path_of(i);
        if (row.kind == "renamed" || row.kind == "moved") row.dest = path_of(i) + ".new";
        row.file_id = static_cast<std::uint64_t>(i);
        rows.push_back(std::move(row));
        if (rows.size() == 10'000) {
            store.add(rows);
            rows.clear();
        }
    }
    store.add(rows);
}

struct Timed {
    double median_ms;
    std::size_t found;
};

Timed time_query(const std::filesystem::path& file, const history::HistoryQuery& query) {
    // One reading connection, as the History view keeps while it is open.
    history::HistoryStore store(file, history::HistoryStore::Access::Read);
    std::vector<double> ms;
    std::size_t found = 0;
    for (int round = 0; round < 9; ++round) {
        const auto started = std::chrono::steady_clock::now();
        found = store.search(query).size();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], found};
}

} // namespace

int main() {
    char pattern[] = "/tmp/tessaly-history-search-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 2;
    const std::filesystem::path dir = made, file = dir / "history.sqlite";
    const auto filling = std::chrono::steady_clock::now();
    fill(file);
    std::printf("%d rows written in %.1f s, %.0f MB on disk\n", ROWS,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - filling).count(),
                double(std::filesystem::file_size(file)) / 1e6);

    const double mid = START + SPACING * ROWS / 2;
    // One file's name without its extension, which only its own row holds.
    std::string name = path_of(417'093);
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    struct Case {
        const char* name;
        history::HistoryQuery query;
        bool target;
    };
    const Case cases[] = {
        {"a file's name", {.text = name, .limit = PAGE}, true},
        {"a folder's path text", {.text = "Pictures/folder-12/", .limit = PAGE}, true},
        {"a time range (a day)", {.since = mid, .until = mid + 86400, .limit = PAGE}, true},
        {"path text within a day",
         {.text = "report", .since = mid, .until = mid + 86400, .limit = PAGE},
         true},
        {"a name in a range that holds none of it",
         {.text = name, .since = mid, .until = mid + 86400, .limit = PAGE},
         true},
        {"text that matches nothing", {.text = "no-such-name", .limit = PAGE}, true},
        {"two characters (a scan, no index)", {.text = "zq", .limit = PAGE}, false},
    };
    bool ok = true;
    for (const auto& c : cases) {
        const Timed t = time_query(file, c.query);
        std::printf("%-45s %8.2f ms, %zu rows\n", c.name, t.median_ms, t.found);
        tessaly::bench::print_result(std::string("history search over 1,000,000 rows: ") + c.name,
                                     t.median_ms, std::nullopt, "ms", c.target ? "ours<100" : "-");
        if (c.target) ok = ok && t.median_ms < 100;
    }
    std::filesystem::remove_all(dir);
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
