// The versions of a tracked file: listed from its backup copies, each content stored once,
// restored as a run that undo takes back, kept by a retention plan, and verified.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "back_function/runs/plan_executor.hpp"
#include "back_function/runs/run_recorder.hpp"
#include "back_function/runs/run_store.hpp"
#include "back_function/runs/undo_planner.hpp"
#include "back_function/runs/undo_run.hpp"
#include "back_function/vips/backup.hpp"
#include "back_function/vips/monitor.hpp"
#include "back_function/vips/restore.hpp"
#include "back_function/vips/retention.hpp"
#include "back_function/vips/verify.hpp"
#include "back_function/vips/versions.hpp"
#include "platform/fake/recycle_bin_fake.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::vips {
namespace {
namespace fs = std::filesystem;
using config::Json;
using test::u8;

struct NameCase {
    const char* file;
    const char* version;
    const char* label; // nullptr: not a version of the file
};

class VersionNames : public ::testing::TestWithParam<NameCase> {};

// Parses each candidate name against the tracked file's name. A null label in the case means the
// parse must give nothing.
TEST_P(VersionNames, AreTheBackupNamesOfTheFileAndNoOthers) {
    const auto& c = GetParam();
    const auto parsed = parse_version_name(c.file, c.version);
    if (!c.label) {
        // The streamed label is evaluated only when the expectation fails, that is when parsed
        // holds a value, so the dereference is valid there.
        EXPECT_FALSE(parsed) << parsed->label();
        return;
    }
    // Must be an ASSERT: the next line dereferences parsed.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->label(), c.label);
}

// The stamp goes before the last extension only: archive.tar.gz splits into archive.tar and .gz,
// while .bashrc and README have no extension and take the stamp at the end. A trailing number such
// as _2 is part of the label, but _0 is refused. Month 13 in 20251331 and a time of four digits
// are refused too, so the digits must form a real date and time.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionNames,
    ::testing::Values(NameCase{"report.txt", "report_20250131_235959.txt", "20250131_235959"},
                      NameCase{"report.txt", "report_20250131_235959_2.txt", "20250131_235959_2"},
                      NameCase{"archive.tar.gz", "archive.tar_20250131_235959.gz", "20250131_235959"},
                      NameCase{".bashrc", ".bashrc_20250131_235959", "20250131_235959"},
                      NameCase{"README", "README_20250131_235959", "20250131_235959"},
                      // Another file's copies, a copy under way, and names that only look alike.
                      NameCase{"report.txt", "report_2_20250131_235959.txt", nullptr},
                      NameCase{"report.txt", "report_20250131_235959.doc", nullptr},
                      NameCase{"report.txt", "report_20251331_235959.txt", nullptr},
                      NameCase{"report.txt", "report_20250131_235959_0.txt", nullptr},
                      NameCase{"report.txt", "report_20250131_2359.txt", nullptr},
                      NameCase{"report.txt", ".tessaly-part-1", nullptr}));

// Gives a fixed time that grows with n: minutes count from 08:00 and each full 60 moves to the
// next day instead of the next hour. 19 gives 20250110_081900, and 75 would give 20250111_081500.
// The order of n is thus the order of the labels, as long as the day stays within January.
std::tm at_minute(int n) {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 10 + n / 60;
    t.tm_hour = 8;
    t.tm_min = n % 60;
    return t;
}

class Versions : public ::testing::Test {
protected:
    // One check of the file as the loop makes it, with the copy named after minute `n`.
    void check(int n) {
        // The copy and its digest go to disk, while the events come back to the caller. They are
        // added to a copy of the record, which then replaces the old one, so later calls of list
        // and restore see the history of the earlier checks.
        const auto events =
            create_backup_on_change({u8(file)}, u8(backups), u8(store),
                                    BackupOptions{.local_now = [n] { return at_minute(n); }, .stop = {}});
        Json r = record();
        add_history(r, events);
        record_ = r;
    }
    // The temporary stream is closed on return, so a check that follows reads the whole content.
    // Truncating keeps the same file, with its inode, and replaces only its bytes.
    void write(const std::string& content) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
    // Before the first check record_ is null and a fresh record stands in, so list and restore can
    // be called at any time.
    Json record() const { return record_.is_null() ? new_record(u8(file)) : record_; }
    // Opens the index from disk, lists, and saves it again. Without the save, digests worked out
    // during the listing would be lost and the next listing would have to read the copies again.
    VersionList list() {
        VersionIndex index(index_beside(u8(store)));
        auto l = list_versions(u8(file), record(), index);
        index.save();
        return l;
    }
    RestoreResult restore(const std::string& label, bool dry = false) {
        return restore_version(u8(file), record(), label,
                               RestoreOptions{.hash_store = u8(store),
                                              .runs = &runs,
                                              .dry_run = dry,
                                              .local_now = [] { return at_minute(500); },
                                              .recycle_bin = &bin});
    }

    // Declared first because the paths, the run store and the bin below are all made inside it,
    // and destroyed last for the same reason.
    test::TempDir dir;
    fs::path file = dir.write("docs/notes.txt", "v0");
    fs::path backups = dir / "docs/Backups";
    fs::path store = dir / "vips_hashes.json";
    runs::RunStore runs{dir / "state/operations.sqlite"};
    platform::fake::FakeRecycleBin bin{dir / "bin"};
    Json record_;
};

// Forty checks over twenty contents: the second check of each pair must add nothing. The last
// content is checked at minute 19, which gives the label ending in 081900.
TEST_F(Versions, AFileChangedTwentyTimesShowsTwentyVersionsOldestFirst) {
    for (int n = 0; n < 20; ++n) {
        write("content " + std::to_string(n));
        check(n);
        check(n); // unchanged: no version
    }
    const auto l = list();
    ASSERT_EQ(l.versions.size(), 20u);
    EXPECT_EQ(l.versions.front().name.label(), "20250110_080000");
    EXPECT_EQ(l.versions.back().name.label(), "20250110_081900");
    EXPECT_EQ(l.versions.front().cause, "first");
    EXPECT_EQ(l.versions.back().cause, "changed");
    for (const auto& v : l.versions)
        EXPECT_EQ(v.digest.size(), 64u) << v.path;
    // The list is oldest first, so index 3 is the copy of "content 3", nine bytes.
    EXPECT_EQ(l.versions[3].size, std::string("content 3").size());
}

// No check has run here, so neither the hash store nor the index knows the copy. The listing has
// to find it by its name, work out the digest by reading it, and take its cause from the history.
TEST_F(Versions, ACopyMadeBeforeTheIndexIsReadOnceAndNamedByTheHistory) {
    fs::create_directories(backups);
    std::ofstream(backups / "notes_20240101_000000.txt") << "old";
    // Has a valid stamp but another file's stem, so it must not be counted; the size of 1 below
    // depends on that.
    std::ofstream(backups / "other_20240101_000000.txt") << "not ours";
    Json r = new_record(u8(file));
    // A history line of text that names the copy by its full path; this is what turns the cause
    // into "history".
    r["history"] = Json::array({"Знайдено зміни у '" + u8(file) + "'. Створено копію: '" +
                                u8(backups / "notes_20240101_000000.txt") + "'"});
    record_ = r;
    const auto l = list();
    ASSERT_EQ(l.versions.size(), 1u);
    EXPECT_EQ(l.versions[0].cause, "history");
    EXPECT_FALSE(l.versions[0].digest.empty());
    // Recorded now: a second listing reads nothing.
    VersionIndex index(index_beside(u8(store)));
    // The index is opened anew from disk, so this proves that the entry was saved and not merely
    // held in memory.
    EXPECT_NE(index.find(l.versions[0].path), nullptr);
}

TEST_F(Versions, IdenticalContentsAreStoredOnce) {
    const std::string big(64 * 1024, 'a');
    write(big);
    check(0);
    // A different content in between is needed: an unchanged file makes no version, so writing the
    // big text twice in a row would give one version and no sharing.
    write("b");
    check(1);
    write(big);
    check(2);
    const auto l = list();
    ASSERT_EQ(l.versions.size(), 3u);
    struct stat first {
    }, third{};
    ASSERT_EQ(stat(l.versions[0].path.c_str(), &first), 0);
    ASSERT_EQ(stat(l.versions[2].path.c_str(), &third), 0);
    // The first and third copy are one file under two names, so its link count is 2.
    EXPECT_EQ(first.st_ino, third.st_ino);
    EXPECT_EQ(first.st_nlink, 2u);
    EXPECT_TRUE(l.versions[2].shared);
    // Stored bytes count the shared file once, 65536 + 1 = 65537; logical bytes count each
    // version, 2 * 65536 + 1 = 131073.
    EXPECT_EQ(l.stored_bytes, big.size() + 1);
    EXPECT_EQ(l.logical_bytes, 2 * big.size() + 1);
    // The user's file itself is never one of the links.
    struct stat live {};
    ASSERT_EQ(stat(file.c_str(), &live), 0);
    // If the live file shared an inode with a copy, the next write in place would change the
    // backup as well.
    EXPECT_NE(live.st_ino, first.st_ino);
}

TEST_F(Versions, ARestoreKeepsTheCurrentFileAndUndoTakesItBack) {
    write("first draft");
    check(0);
    write("second draft");
    check(1);
    write("unsaved work");
    // Taken before the restore, to tell later whether undo brings back the very same file or only
    // equal bytes.
    const auto before = platform::read_file_identity(file);

    // The dry run reports its two steps and leaves the file as it is, so the real restore below
    // starts from the same state.
    const auto dry = restore("20250110_080000", true);
    EXPECT_TRUE(dry.ok) << dry.message;
    EXPECT_EQ(test::read_file(file), "unsaved work");
    EXPECT_EQ(dry.steps.size(), 2u);

    const auto done = restore("20250110_080000");
    ASSERT_TRUE(done.ok) << done.message;
    ASSERT_TRUE(done.run_id);
    EXPECT_EQ(test::read_file(file), "first draft");
    const auto l = list();
    ASSERT_EQ(l.versions.size(), 3u);
    // The unsaved text was in no version, so it is kept as a third one instead of being lost.
    EXPECT_EQ(l.versions.back().cause, "before restore");
    EXPECT_EQ(test::read_file(l.versions.back().path), "unsaved work");
    // Only a regular copy replaced the file: it shares nothing with the backups.
    struct stat live {};
    ASSERT_EQ(stat(file.c_str(), &live), 0);
    EXPECT_EQ(live.st_nlink, 1u);

    // Asks for the next run to undo among those of the "vips" tool; it has to be the restore just
    // made.
    const auto id = runs::run_to_undo_next(runs, std::string("vips"));
    ASSERT_EQ(id, done.run_id);
    const auto plan = runs::plan_undo(runs, *id);
    ASSERT_TRUE(plan.plan) << plan.refusal;
    // An empty kept list means that undo can take back each step. The reason is streamed only on
    // failure, when the list has a first entry.
    EXPECT_TRUE(plan.plan->kept.empty()) << plan.plan->kept.front().reason;
    runs::ExecutionOptions options;
    options.recycle_bin = &bin;
    const auto undone = runs::execute_undo(runs, *plan.plan, options);
    EXPECT_EQ(undone.result.failed + undone.result.skipped, 0u);
    EXPECT_EQ(test::read_file(file), "unsaved work");
    // The same identity, not just the same text: the user's original file itself returns to its
    // place.
    EXPECT_TRUE(platform::read_file_identity(file)->same_file(*before));
    // The copy kept before the restore is gone again, which leaves the two made by the checks.
    EXPECT_EQ(list().versions.size(), 2u);
}

// The counterpart of the test above: here the current text, "second", is already held by a
// version, so another copy would add nothing. The file goes to the bin instead, and the number of
// versions stays at two.
TEST_F(Versions, ACurrentFileThatAVersionHoldsGoesToTheRecycleBin) {
    write("first");
    check(0);
    write("second");
    check(1);
    const auto done = restore("20250110_080000");
    ASSERT_TRUE(done.ok) << done.message;
    EXPECT_EQ(test::read_file(file), "first");
    ASSERT_EQ(bin.requests.size(), 1u);
    EXPECT_EQ(list().versions.size(), 2u);

    const auto plan = runs::plan_undo(runs, *done.run_id);
    ASSERT_TRUE(plan.plan) << plan.refusal;
    // The stand-in bin keeps one item per name; the undo's own goes elsewhere.
    platform::fake::FakeRecycleBin undo_bin{dir / "bin2"};
    runs::ExecutionOptions options;
    options.recycle_bin = &undo_bin;
    runs::execute_undo(runs, *plan.plan, options);
    // The content is back through the undo alone; the fixture's bin, which received the file, is
    // not the one given to the undo.
    EXPECT_EQ(test::read_file(file), "second");
}

// Two ways to refuse: a version whose bytes no longer match its digest, and a label that no copy
// has. Both must leave the file alone and record no run, so that undo is never offered for
// something that did not happen.
TEST_F(Versions, ARestoreRefusesADamagedOrMissingVersionAndChangesNothing) {
    write("good");
    check(0);
    write("now");
    const auto l = list();
    // Same size, other bytes: only the digest tells.
    {
        std::fstream f(l.versions[0].path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.put('G');
    }
    // "good" has become "Good", and the restore must notice this before it touches the current
    // file.
    const auto damaged = restore("20250110_080000");
    EXPECT_FALSE(damaged.ok);
    EXPECT_NE(damaged.message.find("damaged"), std::string::npos) << damaged.message;
    const auto missing = restore("20250110_090000");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("no version"), std::string::npos) << missing.message;
    EXPECT_EQ(test::read_file(file), "now");
    EXPECT_TRUE(runs.list_runs(10, std::string("vips")).empty());
}

// Success without a change: ok is true, changed is false, and no run is recorded, so there is
// nothing to undo.
TEST_F(Versions, ARestoreOfTheContentTheFileHoldsDoesNothing) {
    write("same");
    check(0);
    const auto r = restore("20250110_080000");
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(runs.list_runs(10).empty());
}

TEST_F(Versions, VerifyFindsADamagedCopyAndTellsItOnce) {
    for (int n = 0; n < 3; ++n) {
        write("text " + std::to_string(n));
        check(n);
    }
    const auto l = list();
    // Index 1 is the copy of "text 1". The byte at offset 2 turns it into "teXt 1", with the size
    // still six bytes.
    const fs::path victim = l.versions[1].path;
    const auto mtime = fs::last_write_time(victim);
    {
        std::fstream f(victim, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(2);
        f.put('X');
    }
    fs::last_write_time(victim, mtime); // bit rot moves no time stamp
    // The same records go into both verify calls and the first call's events are not added to
    // them. What makes the second finding an old one must therefore come from disk, from what the
    // first verify saved beside the hash store.
    const std::vector<std::pair<std::string, Json>> files{{u8(file), record()}};
    const auto first =
        verify_versions(files, VerifyOptions{.hash_store = u8(store), .stop = {}, .progress = {}});
    EXPECT_EQ(first.checked, 3u);
    ASSERT_EQ(first.findings.size(), 1u);
    EXPECT_EQ(first.findings[0].version, u8(victim));
    EXPECT_TRUE(first.findings[0].first_time);
    // Events are grouped by tracked file, not by damaged copy; at() throws if the file has none.
    ASSERT_EQ(first.history_events.at(u8(file)).size(), 1u);

    const auto again =
        verify_versions(files, VerifyOptions{.hash_store = u8(store), .stop = {}, .progress = {}});
    ASSERT_EQ(again.findings.size(), 1u);
    // The damage is still reported on each verify, but only the first report goes into the
    // history, so repeated checks do not fill it.
    EXPECT_FALSE(again.findings[0].first_time);
    EXPECT_TRUE(again.history_events.empty());
    // The listing shows the mark too, without a verify of its own.
    EXPECT_TRUE(list().versions[1].damaged);

    // A copy removed since leaves the index at the next verify.
    fs::remove(l.versions[0].path);
    verify_versions(files, VerifyOptions{.hash_store = u8(store), .stop = {}, .progress = {}});
    // Opened anew, so the entry is gone from the saved index and not just from one object.
    EXPECT_EQ(VersionIndex(index_beside(u8(store))).find(l.versions[0].path), nullptr);
}

TEST_F(Versions, AVerifyStoppedReadsNoFurtherAndSaysSo) {
    write("one");
    check(0);
    std::stop_source stop;
    // Requested before the call, so not even one copy may be counted as checked.
    stop.request_stop();
    const auto report =
        verify_versions({{u8(file), record()}},
                        VerifyOptions{.hash_store = u8(store), .stop = stop.get_token(), .progress = {}});
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.checked, 0u);
}

TEST_F(Versions, ATruncatedCopyIsFoundByVerify) {
    write("a longer text that a full disk cut short");
    check(0);
    const auto l = list();
    // Unlike the flipped byte above, this changes the size and moves the time stamp; a newer stamp
    // must not make the shorter content pass as good.
    fs::resize_file(l.versions[0].path, 5);
    const auto report = verify_versions({{u8(file), record()}},
                                        VerifyOptions{.hash_store = u8(store), .stop = {}, .progress = {}});
    ASSERT_EQ(report.findings.size(), 1u);
}

// Versions at the given ages in hours before `now`, newest last as list_versions gives them.
std::vector<Version> aged(std::int64_t now, const std::vector<double>& hours_ago) {
    std::vector<Version> out;
    // The ages are written newest first, so they are walked backwards to get the oldest first: {1,
    // 30} becomes v30, v1.
    for (auto it = hours_ago.rbegin(); it != hours_ago.rend(); ++it) {
        Version v;
        v.wall = now - static_cast<std::int64_t>(*it * 3600);
        v.size = 1000;
        // A distinct inode for each version, so none of them counts as sharing its storage with
        // another in the size cap.
        v.inode = out.size() + 1;
        // Named by whole hours, so the expected lists can tell the versions apart: 24 * 20 + 5 is
        // v485.
        v.path = "v" + std::to_string(static_cast<long long>(*it));
        out.push_back(v);
    }
    return out;
}

// Keeps the order of the plan, so the comparisons check the order of removal as well as the
// choice.
std::vector<std::string> removed(const std::vector<Removal>& r) {
    std::vector<std::string> out;
    for (const auto& x : r)
        out.push_back(x.version->path);
    return out;
}

TEST(Retention, KeepsAllRecentThenOneADayThenOneAWeek) {
    const std::int64_t now = *wall_seconds("20250615_120000"); // a Sunday
    RetentionPolicy p;
    p.every_days = 2;
    p.daily_weeks = 1;
    p.weekly_months = 1;
    // Zero turns a cap off: the plan below keeps five versions, so here only the age zones decide.
    p.max_versions = 0;
    p.max_gb = 0;
    // Recent (all kept): 1, 30. Daily zone (days 2-9): two on one day, one alone. Weekly zone
    // (days 9-39): two in one week. Beyond: 1000 hours ago.
    const auto versions = aged(now, {1, 30, 50, 52, 100, 24 * 20, 24 * 20 + 5, 1000 * 24});
    // 50 and 52 hours ago are both June 13, so the older, v52, goes while v100, alone on June 11,
    // stays. 480 and 485 hours ago are both May 26, so v485 goes from that week. v24000 is past
    // the last zone. Removals come oldest first.
    EXPECT_EQ(removed(plan_retention(versions, p, now)), (std::vector<std::string>{"v24000", "v485", "v52"}));
    // Past every zone, the newest version still stays.
    EXPECT_EQ(removed(plan_retention(aged(now, {5000, 6000}), p, now)), (std::vector<std::string>{"v6000"}));
}

TEST(Retention, CapsCountAndStoredSizeButKeepsTheNewest) {
    const std::int64_t now = *wall_seconds("20250615_120000");
    RetentionPolicy p;
    // All four versions are a few hours old, so age removes nothing and each removal below comes
    // from a cap.
    p.every_days = 100;
    p.max_versions = 2;
    p.max_gb = 0;
    const auto versions = aged(now, {1, 2, 3, 4});
    EXPECT_EQ(removed(plan_retention(versions, p, now)), (std::vector<std::string>{"v4", "v3"}));
    p.max_versions = 0;
    // A gigabyte is 1e9 bytes here, so the limit is 2500 bytes: two copies take 2000 and fit, a
    // third would make 3000.
    p.max_gb = 2500 / 1e9; // two copies of 1000 bytes
    EXPECT_EQ(removed(plan_retention(versions, p, now)), (std::vector<std::string>{"v4", "v3"}));
    // A limit of one byte, which even the newest copy exceeds.
    p.max_gb = 1 / 1e9;
    EXPECT_EQ(removed(plan_retention(versions, p, now)).size(), 3u); // the newest stays
}

TEST(Retention, APolicyIsReadWithDefaultsAndIsOffUntilChosen) {
    EXPECT_FALSE(policy_from(Json::object()).enabled);
    // "x" is not a number, so max_gb falls back to its default of 10 while the valid fields beside
    // it are still taken.
    const auto p = policy_from(Json{{"enabled", true}, {"every_days", 3}, {"max_gb", "x"}});
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.every_days, 3);
    EXPECT_EQ(p.max_gb, 10.0);
    const Json settings{{"retention", {{"every_days", 1}}}};
    // The file's own plan wins over the one in the settings, which applies only when the record
    // has none.
    EXPECT_EQ(policy_for(Json{{"retention", {{"every_days", 9}}}}, settings).every_days, 9);
    EXPECT_EQ(policy_for(Json::object(), settings).every_days, 1);
    EXPECT_EQ(policy_from(policy_json(p)).every_days, 3);
}

TEST_F(Versions, APruneRemovesWhatItsPlanShowedIntoTheRecycleBinAsARun) {
    for (int n = 0; n < 5; ++n) {
        write("c" + std::to_string(n));
        check(n);
    }
    auto l = list();
    RetentionPolicy p;
    // 100000 days are more than 270 years, so the January 2025 stamps count as recent whatever the
    // real clock says. Only the cap of two is left to act, and five versions lose three.
    p.every_days = 100000;
    p.max_versions = 2;
    const auto shown = plan_retention(l.versions, p, wall_now());
    ASSERT_EQ(shown.size(), 3u);
    // Built from the very list that was shown and not planned again, so what is removed cannot
    // differ from what was seen.
    const auto plan = prune_plan({{u8(file), shown}});
    runs::RunRecorder recorder(&runs, plan.tool, plan.settings);
    runs::ExecutionOptions options;
    // The recorder is what gives the removal a run id; the last check needs that id to find the
    // run as the next one to undo.
    options.recorder = &recorder;
    options.recycle_bin = &bin;
    const auto result = runs::execute_plan(plan, options);
    EXPECT_EQ(result.done, 3u);
    std::vector<std::string> trashed;
    for (const auto& r : bin.requests)
        trashed.push_back(u8(r));
    // The bin received the copies in the order shown, oldest first.
    EXPECT_EQ(trashed, removed(shown));
    EXPECT_EQ(list().versions.size(), 2u);
    ASSERT_TRUE(recorder.run_id());
    EXPECT_EQ(runs::run_to_undo_next(runs, std::string("vips")), recorder.run_id());
}

} // namespace
} // namespace tessaly::vips

namespace tessaly::vips {
namespace {

TEST(RetentionInTheLoop, ANewCopyPutsOlderOnesPastAPlanThatIsOnIntoTheRecycleBin) {
    test::TempDir dir;
    const fs::path file = dir.write("docs/a.txt", "0");
    auto store = std::make_shared<runs::RunStore>(dir / "state/operations.sqlite");
    platform::fake::FakeRecycleBin bin{dir / "bin"};
    // The test's own clock, in seconds. The monitor reads it through a reference, so adding to now
    // moves its time without waiting.
    double now = 0;
    MonitorOptions options;
    options.config_file = u8(dir / "vips_config.json");
    options.hash_store = u8(dir / "vips_hashes.json");
    options.clock = [&now] { return now; };
    options.runs = store;
    options.recycle_bin = &bin;
    Monitor monitor(options);
    monitor.with_settings([](Json& s) {
        s["retention"] = Json{{"enabled", true}, {"every_days", 100000}, {"max_versions", 2}};
    });
    monitor.change_and_save([&](Json& files) {
        files[u8(file)] = new_record(u8(file));
        // Due every 5 seconds, while each pass below moves the clock by 10, so the file is due
        // again every time.
        files[u8(file)]["frequency"] = "Every 5 sec";
    });
    // Kept across the passes, because the monitor's loop carries its state from one pass to the
    // next in it.
    LoopState loop;
    // Four different contents give four copies. The cap of two lets the first two stay, then the
    // third and the fourth copy each push the oldest into the bin, which makes two requests.
    for (int n = 0; n < 4; ++n) {
        std::ofstream(file, std::ios::trunc) << "content " << n;
        monitor.run_pass(loop);
        now += 10;
    }
    VersionIndex index(index_beside(options.hash_store));
    // The lambda returns the record by value, so it can be used after with_files has ended.
    const Json record = monitor.with_files([&](Json& files) { return files[u8(file)]; });
    EXPECT_EQ(list_versions(u8(file), record, index).versions.size(), 2u);
    EXPECT_EQ(bin.requests.size(), 2u);
    EXPECT_EQ(runs::run_to_undo_next(*store, std::string("vips")).has_value(), true);

    // Switched off, the plan removes nothing more.
    monitor.with_settings([](Json& s) { s["retention"]["enabled"] = false; });
    std::ofstream(file, std::ios::trunc) << "content 9";
    monitor.run_pass(loop);
    EXPECT_EQ(bin.requests.size(), 2u);
}

} // namespace
} // namespace tessaly::vips
