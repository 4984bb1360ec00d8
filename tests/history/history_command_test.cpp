/*
 * Checks how the history is asked for and given out as text: times typed by a user, rows as CSV
 * and JSON, and the command with its output and exit codes. The first tests call the parser and
 * the formatters directly on values built in memory. The others use a fixture that fills a
 * database in a temporary folder with three rows, then query it through the command or export from
 * it. Expected times are built from the local calendar, so they follow the time zone of the
 * machine.
 */
#include "back_function/history/history_command.hpp"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "back_function/config/json_text.hpp"
#include "back_function/history/history_export.hpp"
#include "back_function/history/history_store.hpp"
#include "back_function/history/time_text.hpp"
#include "platform/local_calendar.hpp"
#include "tests/history/history_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::history {
namespace {
using test::file_row;

// Dereferences the conversion's result unchecked, so pass only dates and times that exist.
// Impossible ones, such as 31 April, are given to the parser as text instead.
double local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return double(*platform::from_local_calendar(y, mo, d, h, mi, s));
}

TEST(TimeText, ReadsTheFormsPeopleType) {
    // A fixed present handed to the parser, so relative forms don't depend on the real clock: "2h"
    // gives 13:00 on 10 May, and "yesterday" starts at midnight on 9 May.
    const double now = local(2024, 5, 10, 15, 0, 0);
    struct Case {
        const char* text;
        RangeEnd end;
        std::optional<double> expected;
    };
    // As a range end, a text means the last microsecond of the unit it names: a bare date ends
    // just before the next midnight, and 14:30 just before 14:31. The cases without a value cover
    // a day not in the calendar, unpadded numbers, hour 25, a unit without a number, a negative
    // span and empty text.
    const Case cases[] = {
        {"2024-05-01", RangeEnd::Start, local(2024, 5, 1)},
        {"2024-05-01", RangeEnd::End, local(2024, 5, 2) - 1e-6},
        {"2024-05-01 14:30", RangeEnd::Start, local(2024, 5, 1, 14, 30)},
        {"2024-05-01T14:30:15", RangeEnd::Start, local(2024, 5, 1, 14, 30, 15)},
        {"2024-05-01 14:30", RangeEnd::End, local(2024, 5, 1, 14, 31) - 1e-6},
        {"yesterday", RangeEnd::Start, local(2024, 5, 9)},
        {"yesterday", RangeEnd::End, local(2024, 5, 10) - 1e-6},
        {" today ", RangeEnd::Start, local(2024, 5, 10)},
        {"now", RangeEnd::End, now},
        {"2h", RangeEnd::Start, now - 7200},
        {"7d", RangeEnd::Start, now - 7 * 86400},
        {"@1714566600", RangeEnd::Start, 1714566600},
        {"2024-04-31", RangeEnd::Start, std::nullopt},
        {"2024-5-1", RangeEnd::Start, std::nullopt},
        {"2024-05-01 25:00", RangeEnd::Start, std::nullopt},
        {"tomorrow", RangeEnd::Start, std::nullopt},
        {"h", RangeEnd::Start, std::nullopt},
        {"-2h", RangeEnd::Start, std::nullopt},
        {"", RangeEnd::Start, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_time_text(c.text, now, c.end);
        // Must stop the test on a mismatch, since the expected value is dereferenced below
        // whenever the parser gave one.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            // Doubles of this size are about 0.24 microseconds apart, so exact equality would hang
            // on rounding.
            EXPECT_NEAR(*got, *c.expected, 1e-5) << c.text;
        }
    }
}

TEST(HistoryExport, CsvQuotesWhatItMustAndJsonKeepsTheExactBytes) {
    HistoryRow renamed =
        file_row(local(2024, 5, 1, 9, 30), "renamed", "/home/u/a,\"b\".txt", "/home/u/c\xff.txt");
    HistoryRow muted = file_row(local(2024, 5, 1, 10, 0), KIND_MUTED, "/home/u/build");
    muted.count = 412;
    muted.seconds = 10;
    EXPECT_EQ(rows_csv({renamed, muted}),
              "Time,Status,Source Path,Destination Path,Note\r\n"
              "2024-05-01 09:30:00,Renamed,\"/home/u/a,\"\"b\"\".txt\",/home/u/c\xEF\xBF\xBD.txt,\r\n"
              "2024-05-01 10:00:00,Muted,/home/u/build,,412 events in /home/u/build muted for 10 s\r\n");
    const std::string json = row_json(renamed);
    EXPECT_NE(json.find(R"("src_path": "/home/u/a,\"b\".txt", "dest_path": "/home/u/c\udcff.txt")"),
              std::string::npos)
        << json;
    EXPECT_NE(row_json(muted).find(
                  R"("count": 412, "seconds": 10, "text": "412 events in /home/u/build muted for 10 s")"),
              std::string::npos);
    EXPECT_EQ(rows_json({}), "[]\n");
}

class HistoryCommandTest : public ::testing::Test {
protected:
    // The store is local, so it is closed before a test opens the same file.
    void SetUp() override {
        HistoryStore store(file(), HistoryStore::Access::Record);
        std::vector<HistoryRow> rows{
            file_row(local(2024, 5, 1, 9, 0), "created", "/home/u/report.docx"),
            file_row(local(2024, 5, 2, 9, 0), "renamed", "/home/u/report.docx", "/home/u/final\xff.docx"),
            file_row(local(2024, 5, 3, 9, 0), "deleted", "/home/u/notes.txt"),
        };
        store.add(rows);
    }
    std::filesystem::path file() const { return dir / "history.sqlite"; }
    // Adds the test's database as the last option and empties both streams, so each call's output
    // is judged alone. Arguments ending in an option without its value can't go through here, as
    // that option would be followed by --file.
    int run(std::vector<std::string> args) {
        args.push_back("--file");
        args.push_back(file().string());
        out.str("");
        err.str("");
        return run_history_command(args, out, err);
    }

    test::TempDir dir;
    std::ostringstream out, err;
};

TEST_F(HistoryCommandTest, PrintsTheMatchingRowsOldestFirst) {
    // Upper case finds report.docx, so the path filter ignores case.
    ASSERT_EQ(run({"--path", "REPORT"}), 0) << err.str();
    EXPECT_EQ(out.str(), "2024-05-01 09:00:00  created   /home/u/report.docx\n"
                         "2024-05-02 09:00:00  renamed   /home/u/report.docx -> /home/u/final\\udcff.docx\n");
    // The same day at both ends still finds the 09:00 row, because --until reaches to the end of
    // that day.
    ASSERT_EQ(run({"--since", "2024-05-02", "--until", "2024-05-02", "--json"}), 0);
    EXPECT_NE(out.str().find(R"("dest_path": "/home/u/final\udcff.docx")"), std::string::npos) << out.str();
    // One newline for one match: each JSON row takes a single line.
    const std::string lines = out.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    ASSERT_EQ(run({"--kind", "deleted"}), 0);
    EXPECT_NE(out.str().find("notes.txt"), std::string::npos);
    ASSERT_EQ(run({"--limit", "1"}), 0);
    EXPECT_NE(out.str().find("notes.txt"), std::string::npos); // the newest one
}

TEST_F(HistoryCommandTest, BadArgumentsAndAMissingFileSayWhat) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {{"--since", "last tuesday"}, 2, "cannot read the time 'last tuesday'"},
        {{"--kind", "edited"}, 2, "unknown kind 'edited'"},
        {{"--limit", "ten"}, 2, "--limit needs a whole number"},
        {{"--path"}, 2, "--path needs a value"},
        {{"--bogus"}, 2, "unknown option --bogus"},
    };
    // Calls the command directly, so that --path really comes last and lacks its value. Emptying
    // err after each case keeps an earlier message from satisfying a later search.
    for (const auto& c : cases) {
        EXPECT_EQ(run_history_command(c.args, out, err), c.code);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        err.str("");
    }
    const std::string missing = (dir / "none.sqlite").string();
    // Bad arguments give 2, while a well-formed request for a file that isn't there gives 1.
    EXPECT_EQ(run_history_command({"--file", missing}, out, err), 1);
    EXPECT_NE(err.str().find("no history yet: " + missing), std::string::npos) << err.str();
    EXPECT_EQ(run_history_command({"--help"}, out, err), 0);
    EXPECT_NE(out.str().find("YYYY-MM-DD"), std::string::npos);
}

TEST_F(HistoryCommandTest, ExportWritesEveryMatchingRowBeyondAPage) {
    HistoryStore store(file(), HistoryStore::Access::Read);
    const auto json_file = dir / "out.json";
    auto exported = export_rows(store, {.kind = "created", .limit = 1}, ExportFormat::Json, json_file);
    ASSERT_EQ(exported.error, "");
    EXPECT_EQ(exported.rows, 1);
    const auto parsed = config::parse_json_text(test::read_file(json_file));
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["src_path"], "/home/u/report.docx");
    // Every row of the query, not only the page shown, and a file that was there is replaced.
    exported = export_rows(store, {.text = "/home/u/", .limit = 1}, ExportFormat::Csv, json_file);
    // All three paths lie under /home/u/, so three rows come out despite the limit of 1.
    EXPECT_EQ(exported.rows, 3);
    const std::string csv = test::read_file(json_file);
    // The header and three rows make four line ends. The first row is that of 3 May: the export
    // runs newest first, while the command prints oldest first.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
    EXPECT_TRUE(
        csv.starts_with("Time,Status,Source Path,Destination Path,Note\r\n2024-05-03 09:00:00,Deleted,"));
    // A folder that is not there: nothing written, the reason given.
    exported = export_rows(store, {}, ExportFormat::Csv, dir / "no such folder" / "out.csv");
    // The folder is then searched for leftover names holding "tessaly-export", after two exports
    // that worked and one that failed.
    EXPECT_NE(exported.error, "");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("tessaly-export"), std::string::npos);
}

} // namespace
} // namespace tessaly::history
