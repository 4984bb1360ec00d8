/*
 * Checks how folders are watched at three levels: one pass over given rules, a worker thread that
 * repeats passes, and a manager that starts and stops workers. Single passes run in the test's own
 * thread, so their results are checked straight away. Workers and the manager run on
 * `std::jthread`s and read a config file in a temporary folder, so those tests write the file,
 * then poll the captured console or the folder until the effect shows. Config path and log
 * threshold are process-wide and set up anew for each fixture test.
 */
#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "back_function/automation/actions.hpp"
#include "back_function/automation/config.hpp"
#include "back_function/automation/log.hpp"
#include "back_function/automation/manager.hpp"
#include "back_function/automation/worker.hpp"
#include "back_function/common/console.hpp"
#include "tests/automation/test_helpers.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::automation {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::folder_entry;
using test::folder_entry_at_once;
using test::Json;
using test::rule;

// Short waits: a config retry of 20 ms, an idle read every 20 ms, one "frequency" minute of 20 ms.
WorkerOptions fast() {
    // A pause is the entry's frequency times `minute`: frequency 1 gives 20 ms, 60 gives 1.2 s and
    // 3000 gives a full minute. Tests that need an activity log, another `remove_file` or a longer
    // minute change their own copy.
    WorkerOptions o;
    o.retry_wait = 20ms;
    o.idle_wait = 20ms;
    o.minute = 20ms;
    return o;
}

// A test's local threads are joined before these members go away, because a `jthread` asks for a
// stop and joins in its destructor. Workers therefore never outlive the folder they read or the
// console capture they log to.
class Automation : public ::testing::Test {
protected:
    // `process_folder_logic` is handed only a folder, so the config file reaches it through this
    // global path. The threshold is lowered to Info because many tests look for INFO lines.
    void SetUp() override {
        set_config_path(config_file.string());
        set_log_threshold(Level::Info);
    }
    // The threshold belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    void TearDown() override { set_log_threshold(Level::Warning); }
    // A true result counts as a failed write. The assertion leaves only this helper, not the
    // calling test, though the test is still marked as failed.
    void write_config(const Json& config) { ASSERT_FALSE(config::write_json_file(config_file, config, 1)); }
    // Counts direct entries of every kind, hidden ones and subfolders included. A folder that
    // cannot be opened gives 0, as the iterator built with an error code then equals the end
    // iterator.
    std::size_t files_in(const fs::path& folder) const {
        std::error_code ec;
        return std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator{});
    }
    // Must stay above `config_file`, whose initialiser uses it; members are built in the order
    // they are declared.
    test::TempDir dir;
    fs::path config_file = dir / "automation_config.json";
    common::ConsoleCapture console;
};

// `a.txt` fits the first two rules and only the first may act. `b.log` fits rules 3 and 4 by its
// name without the extension, but neither an empty action nor "Archive" settles the matter, so it
// goes on to the Delete in rule 5.
TEST_F(Automation, TheFirstRuleWithAnActionWinsAndAnEmptyActionPassesOn) {
    const auto watched = dir / "watched";
    dir.write("watched/a.txt", "a");
    dir.write("watched/b.log", "b");
    dir.write("watched/c.md", "c");
    fs::create_directory(watched / "sub.txt"); // folders are not entered nor acted on
    const Json rules = Json::array({
        rule("Extension", "equals", "txt", "Move", (dir / "moved").string()),
        rule("Extension", "equals", "txt", "Delete"),
        rule("Name", "equals", "b", ""),
        rule("Name", "equals", "b", "Archive"),
        rule("Extension", "equals", "log", "Delete"),
    });
    run_pass(watched.string(), rules);
    EXPECT_TRUE(fs::exists(dir / "moved" / "a.txt")); // moved, not deleted
    EXPECT_FALSE(fs::exists(watched / "b.log"));      // the later Delete acted
    EXPECT_TRUE(fs::exists(watched / "c.md"));
    EXPECT_TRUE(fs::is_directory(watched / "sub.txt"));
    EXPECT_NE(console.err().find("INFO:root:[Delete] b.log"), std::string::npos);
}

// One rule is run over five files and moves only `report.odt`, so the leading dot is what holds
// the other four back, not a failed match. The second pass repeats this with Delete, where a slip
// would lose the files.
TEST_F(Automation, HiddenFilesAreLeftAloneByEveryRule) {
    const auto home = dir / "home";
    for (const char* name :
         {".profile", ".bashrc", ".~lock.report.odt#", ".report.odt.tmp-1a2b", "report.odt"})
        dir.write(std::string("home/") + name, name);
    const Json rules = Json::array({rule("Name", "contains", "", "Move", (dir / "moved").string())});
    run_pass(home.string(), rules);
    // Five files were written and one was moved away, which leaves four.
    EXPECT_EQ(files_in(home), 4u);
    EXPECT_TRUE(fs::exists(home / ".profile"));
    EXPECT_TRUE(fs::exists(home / ".~lock.report.odt#"));
    EXPECT_TRUE(fs::exists(dir / "moved" / "report.odt"));
    run_pass(home.string(), Json::array({rule("Name", "contains", "", "Delete")}));
    EXPECT_EQ(files_in(home), 4u);
}

TEST_F(Automation, EveryActionGoesToTheActivityLogWithItsOutcome) {
    const auto watched = dir / "w";
    dir.write("w/a.txt", "a");
    dir.write("w/b.log", "b");
    dir.write("w/c.md", "c");
    dir.write("w/d.pdf", "d");
    // A plain file stands where the last rule wants a destination folder, so moving `d.pdf` fails
    // in each pass while the other three actions succeed.
    const auto blocked = dir.write("not-a-folder", "f");
    auto options = fast();
    options.activity = std::make_shared<ActivityLog>();
    const Json rules = Json::array({
        rule("Extension", "equals", "txt", "Move", (dir / "moved").string()),
        rule("Extension", "equals", "log", "Delete"),
        rule("Extension", "equals", "md", "Rename", "notes"),
        rule("Extension", "equals", "pdf", "Move", blocked.string()),
    });
    run_pass(watched.string(), rules, options);
    // `auto` makes a copy here, which the second pass cannot alter. Without it the failure checked
    // below would already be counted twice.
    auto recent = options.activity->recent();
    // By now `a.txt` and `b.log` are gone and `c.md` is `notes.md`, which already has the name its
    // rule asks for. Only `d.pdf` is acted on again, and its repeat raises `times` to 2 rather
    // than adding a fifth entry.
    run_pass(watched.string(), rules, options); // only the failure happens again, counted
    ASSERT_EQ(options.activity->recent().size(), 4u);
    EXPECT_EQ(options.activity->recent().back().file, "d.pdf");
    EXPECT_EQ(options.activity->recent().back().times, 2);
    ASSERT_EQ(recent.size(), 4u);
    // A folder listing has no promised order. Sorted by file name, entries 0 to 3 line up with
    // rules 1 to 4.
    std::sort(recent.begin(), recent.end(),
              [](const Activity& x, const Activity& y) { return x.file < y.file; });
    EXPECT_EQ(recent[0].folder, watched.string());
    // Rules are counted from 1, in the order of the list.
    EXPECT_EQ(recent[0].rule, 1u);
    EXPECT_EQ(recent[0].rule_text, "Extension equals txt");
    EXPECT_EQ(recent[0].action, "Move");
    EXPECT_EQ(recent[0].file, "a.txt");
    // A move reports the full new path, whereas a rename reports just the new file name.
    EXPECT_EQ(recent[0].outcome, (dir / "moved" / "a.txt").string());
    EXPECT_FALSE(recent[0].failed);
    EXPECT_EQ(recent[1].action, "Delete");
    EXPECT_EQ(recent[1].outcome, "deleted");
    EXPECT_EQ(recent[2].action, "Rename");
    EXPECT_EQ(recent[2].outcome, "notes.md");
    EXPECT_EQ(recent[3].file, "d.pdf");
    EXPECT_TRUE(recent[3].failed);
    // Only the blocked path is looked for, since the rest of the reason is not fixed by this test.
    EXPECT_NE(recent[3].outcome.find("not-a-folder"), std::string::npos) << recent[3].outcome;
}

// A pass where many files want one name, among files that hold numbered forms of it and are
// deleted or moved away during the pass: replayed in the order the pass acted, every new name is
// the one a fresh search of the folder as it then was gives.
TEST_F(Automation, APassGivesEveryRenamedFileTheNameAFreshSearchGives) {
    const auto watched = dir / "w";
    // Files to rename listed before and after the numbered forms, so that deletions fall between
    // renames; made in mixed order for a listing in the order of making.
    std::set<std::string> names;
    // Keeps `names` in step with the disk, so that the replay below starts from exactly what the
    // folder held before the pass.
    const auto make = [&](const std::string& name) {
        dir.write("w/" + name, name);
        names.insert(name);
    };
    make("same.dat");
    for (int i = 0; i < 15; ++i) {
        make("a" + std::to_string(i) + ".dat");
        // Makes `same_(1).dat` to `same_(12).dat`, scattered among the files that are to be
        // renamed.
        if (i < 12) make("same_(" + std::to_string(i + 1) + ").dat");
        make("z" + std::to_string(i) + ".dat");
    }
    auto options = fast();
    // The replay needs every action. The pass makes 42 (1 move, 11 deletions and 30 renames),
    // which fits in the 200 entries the log keeps.
    options.activity = std::make_shared<ActivityLog>();
    // The order matters: `same_(3)` also contains "same_(", so its Move has to come before the
    // Delete to win.
    const Json rules = Json::array({
        rule("Name", "equals", "same_(3)", "Move", (dir / "out").string()),
        rule("Name", "contains", "same_(", "Delete"),
        rule("Extension", "equals", "dat", "Rename", "same"),
    });
    run_pass(watched.string(), rules, options);

    // Answers from the replayed set and not from the disk, which already shows the end of the
    // pass.
    const auto taken = [&](const std::string& n) { return names.count(n) > 0; };
    int renamed = 0;
    for (const auto& done : options.activity->recent()) {
        ASSERT_FALSE(done.failed) << done.file << ": " << done.outcome;
        if (done.action == "Rename") {
            // The expected name is worked out before the set changes, while the old name is still
            // in it, just as the folder stood when the file was about to be renamed.
            ASSERT_EQ(free_rename_name("same", ".dat", done.file, taken), done.outcome) << done.file;
            names.insert(done.outcome);
            ++renamed;
        }
        // Applies to all three actions: a moved, deleted or renamed file frees its old name for
        // the renames that follow.
        names.erase(done.file);
    }
    // 15 files starting with "a" and 15 starting with "z". `same.dat` already has the wanted name
    // and does not count as renamed.
    EXPECT_EQ(renamed, 30);
    std::set<std::string> now;
    for (const auto& entry : fs::directory_iterator(watched))
        now.insert(entry.path().filename().string());
    // After all the replayed steps the set must equal the real folder, which also shows that no
    // action went unrecorded.
    EXPECT_EQ(now, names);
}

// 250 records go in, numbered 0 to 249. The oldest 50 drop out, so the log begins at "50" and
// holds 200, while the listener was told about all 250.
TEST(ActivityLogLimit, KeepsTheLastTwoHundredAndStopsTellingAfterTheListenerGoes) {
    ActivityLog log;
    int told = 0;
    log.set_listener([&](const Activity&) { ++told; });
    for (int i = 0; i < 250; ++i)
        log.record({{}, "/w", 1, "", "Delete", std::to_string(i), "deleted", false});
    const auto recent = log.recent();
    ASSERT_EQ(recent.size(), ActivityLog::capacity);
    EXPECT_EQ(recent.front().file, "50");
    EXPECT_EQ(recent.back().file, "249");
    EXPECT_EQ(told, 250);
    // An empty listener switches the telling off. The record after it must still be accepted, with
    // `told` staying at 250.
    log.set_listener({});
    log.record({});
    EXPECT_EQ(told, 250);
    log.clear();
    EXPECT_TRUE(log.recent().empty());
}

// Two failures are the same entry when they agree in everything recorded here, the reason
// included. The entry then moves to the newest place with a higher count, which is why `b.log`,
// recorded second, ends up first.
TEST(ActivityLogRepeats, AFailureAgainIsOneEntryCountedAndNewest) {
    ActivityLog log;
    const Activity blocked{{}, "/w", 1, "", "Move", "a.pdf", "Not a directory", true};
    std::vector<int> told;
    log.set_listener([&](const Activity& a) { told.push_back(a.times); });
    log.record(blocked);
    log.record({{}, "/w", 2, "", "Delete", "b.log", "deleted", false});
    log.record(blocked);
    log.record(blocked);
    // Differs from `blocked` only in its outcome, and that is enough for an entry with a count of
    // its own.
    Activity other_reason = blocked;
    other_reason.outcome = "Permission denied";
    log.record(other_reason);
    const auto recent = log.recent();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].file, "b.log");
    EXPECT_EQ(recent[1].outcome, "Not a directory");
    EXPECT_EQ(recent[1].times, 3);
    EXPECT_EQ(recent[2].outcome, "Permission denied");
    EXPECT_EQ(recent[2].times, 1);
    // One call per record, in order: the first failure, the deletion, the failure again as 2 and
    // as 3, then the new reason, starting at 1.
    EXPECT_EQ(told, (std::vector<int>{1, 1, 2, 3, 1}));
    // Successes are each an action of their own, even when alike.
    log.record({{}, "/w", 2, "", "Delete", "b.log", "deleted", false});
    EXPECT_EQ(log.recent().size(), 4u);
}

TEST_F(Automation, AMissingFolderIsAWarningPerPass) {
    run_pass((dir / "nowhere").string(), Json::array());
    // Compares the whole console text, so a second line of any kind would fail the test.
    EXPECT_EQ(console.err(), "WARNING:root:Folder not found: " + (dir / "nowhere").string() + "\n");
}

// The first removal throws, which ends the pass before the other two files are tried. The worker
// thread has to survive that, log the error and try again after its pause.
TEST_F(Automation, AFailedDeleteEndsThePassAndTheRestWaitsForTheNext) {
    const auto watched = dir / "w";
    for (const char* name : {"1.tmp", "2.tmp", "3.tmp"})
        dir.write(std::string("w/") + name, "x");
    write_config(Json::array({folder_entry_at_once(
        watched, true, 1, Json::array({rule("Extension", "equals", "tmp", "Delete")}))}));
    auto options = fast();
    // Counted on the worker's thread. It is declared before the worker, like `options`, so both
    // still exist when the worker is joined at the end of the test.
    std::atomic<int> attempts{0};
    options.remove_file = [&](const fs::path& p) {
        if (attempts++ == 0)
            throw fs::filesystem_error("cannot remove", p,
                                       std::make_error_code(std::errc::device_or_resource_busy));
        fs::remove(p);
    };
    // The pause must be long enough for the count of 3 below to be read before the second pass
    // starts deleting.
    options.minute = 300ms; // one pass, a pause, then the second pass
    std::jthread worker([&](std::stop_token st) { process_folder_logic(watched.string(), st, options); });
    ASSERT_TRUE(
        eventually([&] { return console.err().find("ERROR:root:Error in thread") != std::string::npos; }));
    EXPECT_EQ(files_in(watched), 3u); // the pass ended at the first file
    EXPECT_NE(console.err().find("ERROR:root:Error in thread " + watched.string() + ": "), std::string::npos);
    ASSERT_TRUE(eventually([&] { return files_in(watched) == 0; }));
}

// One worker lives through three versions of the file, which shows that it reads the settings
// again between passes and needs no restart. The rule says ".txt" where other tests say "txt";
// both forms match.
TEST_F(Automation, ADisabledFolderIdlesUntilSwitchedOnThenAChangedRuleApplies) {
    const auto watched = dir / "w";
    dir.write("w/a.txt", "a");
    dir.write("w/b.md", "b");
    const Json rules = Json::array({rule("Extension", "equals", ".txt", "Delete")});
    write_config(Json::array({folder_entry(watched, false, 1, rules)}));
    std::jthread worker([&](std::stop_token st) { process_folder_logic(watched.string(), st, fast()); });
    std::this_thread::sleep_for(150ms); // several idle reads
    EXPECT_TRUE(fs::exists(watched / "a.txt"));

    write_config(Json::array({folder_entry_at_once(watched, true, 1, rules)}));
    ASSERT_TRUE(eventually([&] { return !fs::exists(watched / "a.txt"); }));
    // The new list no longer has the extension rule, so `b.md` can only disappear through the
    // changed rule.
    write_config(Json::array(
        {folder_entry_at_once(watched, true, 1, Json::array({rule("Name", "equals", "b", "Delete")}))}));
    ASSERT_TRUE(eventually([&] { return !fs::exists(watched / "b.md"); }));
}

TEST_F(Automation, AWorkerEndsWhenTheFileNoLongerListsItsFolder) {
    const auto watched = dir / "w";
    write_config(Json::array({folder_entry(dir / "other", false, 1, Json::array())}));
    // Set after `process_folder_logic` returns, so a true value means the worker left by itself,
    // without a stop request.
    std::atomic<bool> ended{false};
    std::jthread worker([&](std::stop_token st) {
        process_folder_logic(watched.string(), st, fast());
        ended = true;
    });
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_NE(console.err().find("INFO:root:[*] Thread started for: " + watched.string()), std::string::npos);
    EXPECT_NE(
        console.err().find("INFO:root:[-] Config missing for " + watched.string() + ". Stopping thread."),
        std::string::npos);
}

TEST_F(Automation, AnUnusableFileKeepsTheWorkerWaitingAndIsReportedOnce) {
    // The unnamed stream closes at the end of this statement, so the broken text is on disk before
    // the worker starts.
    std::ofstream(config_file) << "[[\"/a\", {";
    std::atomic<bool> ended{false};
    std::jthread worker([&](std::stop_token st) {
        process_folder_logic("/a", st, fast());
        ended = true;
    });
    ASSERT_TRUE(eventually([&] {
        return test::count_of(console.err(),
                              "WARNING:root:JSON is invalid (maybe being written to?). Retrying... (") >= 1;
    }));
    // At a retry wait of 20 ms this leaves room for about five more reads.
    std::this_thread::sleep_for(100ms); // many more passes over the same file
    EXPECT_EQ(test::count_of(console.err(),
                             "WARNING:root:JSON is invalid (maybe being written to?). Retrying... ("),
              1u)
        << console.err();
    EXPECT_NE(console.err().find(config_file.string() + ":1:10: "), std::string::npos) << console.err();
    EXPECT_FALSE(ended);
    // The worker is still waiting for a usable file here, so this wait has to give way to a stop
    // request as well.
    worker.request_stop();
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
}

// The frequency of 1440 minutes is a full day at the default minute. The worker can end within 3
// seconds only if its pause is broken by the stop request and not slept through.
TEST_F(Automation, AStopDuringAOneDayPauseEndsTheWorkerAtOnce) {
    const auto watched = dir / "w";
    dir.write("w/a.txt", "a");
    write_config(Json::array(
        {folder_entry_at_once(watched, true, 1440, Json::array({rule("Name", "contains", "", "Delete")}))}));
    std::atomic<bool> ended{false};
    WorkerOptions real_minutes; // a real day
    std::jthread worker([&](std::stop_token st) {
        process_folder_logic(watched.string(), st, real_minutes);
        ended = true;
    });
    ASSERT_TRUE(eventually([&] { return !fs::exists(watched / "a.txt"); })); // the first pass is done
    worker.request_stop();
    EXPECT_TRUE(eventually([&] { return ended.load(); }, 3s));
}

// A bad rule costs only itself: rule 2 still deletes `a.txt`. A record whose own shape is wrong,
// or that of its settings or rules, stops all action on the folder. Either way the warning comes
// once, however often the file is read.
TEST_F(Automation, RecordsOfTheWrongShapeAreSkippedWithOneWarning) {
    const auto watched = dir / "w";
    dir.write("w/a.txt", "a");
    Json record = Json::object();
    record["settings"] = Json{{"enabled", true}, {"frequency", 1}, {"wait_unchanged_seconds", 0}};
    record["rules"] = Json::array({"not a rule", rule("Extension", "equals", "txt", "Delete")});
    write_config(Json::array({Json::array({watched.string(), record})}));
    std::jthread worker([&](std::stop_token st) { process_folder_logic(watched.string(), st, fast()); });
    ASSERT_TRUE(eventually([&] { return !fs::exists(watched / "a.txt"); }));
    std::this_thread::sleep_for(100ms); // more passes, no more warnings
    EXPECT_EQ(
        test::count_of(console.err(), "WARNING:root:Rule 1 of " + watched.string() + " is not an object"),
        1u);
    // This worker must be gone before the loop, or its warnings would mix with those counted there
    // and two workers would serve one folder.
    worker.request_stop();
    worker.join();

    // The record is text, then its settings are a list, then its rules are an object. Each round's
    // worker is joined at the end of the loop body, so `console.clear()` starts the next round
    // with nothing left over.
    for (const char* bad : {R"("a text")", R"({"settings": [], "rules": []})",
                            R"({"settings": {"enabled": true}, "rules": {}})"}) {
        console.clear();
        dir.write("w/b.txt", "b");
        write_config(Json::array({Json::array({watched.string(), Json::parse(bad)})}));
        std::jthread w([&](std::stop_token st) { process_folder_logic(watched.string(), st, fast()); });
        ASSERT_TRUE(eventually([&] { return console.err().find("WARNING:root:The ") != std::string::npos; }))
            << bad;
        std::this_thread::sleep_for(60ms);
        EXPECT_TRUE(fs::exists(watched / "b.txt")) << bad;
        EXPECT_EQ(test::count_of(console.err(), "WARNING"), 1u) << bad << console.err();
    }
}

// The workers read the config file themselves while `scan` gets the parsed list, so the test
// updates the file before a scan that must keep workers alive. Otherwise a new worker would not
// find its folder in the file and would end.
TEST_F(Automation, TheManagerKeepsOneWorkerPerListedFolder) {
    Manager manager(ManagerOptions{.worker = fast()});
    const auto a = dir / "a", b = dir / "b";
    const Json both =
        Json::array({folder_entry(a, false, 60, Json::array()), folder_entry(b, false, 60, Json::array()),
                     folder_entry(a, true, 60, Json::array())});
    write_config(both);
    manager.scan(both);
    EXPECT_EQ(manager.active_paths(),
              (std::vector<std::string>{a.string(), b.string()})); // a listed twice, one worker
    EXPECT_EQ(manager.running_workers(), 2u);
    EXPECT_EQ(test::count_of(console.err(),
                             "INFO:root:[Manager] Found new folder: " + a.string() + ". Starting thread."),
              1u);

    const Json only_b = Json::array({folder_entry(b, false, 60, Json::array())});
    write_config(only_b);
    manager.scan(only_b);
    EXPECT_EQ(manager.active_paths(), (std::vector<std::string>{b.string()}));
    EXPECT_NE(console.err().find("INFO:root:[Manager] Folder removed from config: " + a.string() +
                                 ". Stopping thread."),
              std::string::npos);
    // A folder leaves `active_paths` during the scan, but its thread takes a moment to finish, so
    // the count of running workers has to be waited for.
    ASSERT_TRUE(eventually([&] { return manager.running_workers() == 1; }));

    write_config(both);
    manager.scan(both); // listed again: a new worker
    // `b` kept its worker and its place; `a` counts as newly found and goes to the end.
    EXPECT_EQ(manager.active_paths(), (std::vector<std::string>{b.string(), a.string()}));
    EXPECT_EQ(test::count_of(console.err(), "Found new folder: " + a.string()), 2u);

    // An empty list, an object, a text and a number all mean that no folder is listed. Scanning
    // `both` first gives each of them workers to stop.
    for (const char* stops_all : {"[]", R"({"folders": []})", R"("text")", "7"}) {
        manager.scan(both);
        manager.scan(Json::parse(stops_all));
        EXPECT_TRUE(manager.active_paths().empty()) << stops_all;
    }
    ASSERT_TRUE(eventually([&] {
        manager.scan(Json::array());
        return manager.running_workers() == 0;
    }));
}

// The file and the scanned list disagree on purpose, so the worker ends while the manager still
// counts its folder as listed. The next scan of the same list has to notice this and start
// another.
TEST_F(Automation, TheManagerRestartsAWorkerThatEndedWhileItsFolderIsListed) {
    Manager manager(ManagerOptions{.worker = fast()});
    const auto a = dir / "a";
    const Json listed = Json::array({folder_entry(a, false, 60, Json::array())});
    write_config(Json::array()); // the worker reads a file without its folder and ends
    manager.scan(listed);
    ASSERT_TRUE(eventually([&] { return manager.running_workers() == 0; }));
    write_config(listed);
    manager.scan(listed);
    // Checked without waiting: a new worker counts as running as soon as `scan` returns.
    EXPECT_EQ(manager.running_workers(), 1u);
    EXPECT_EQ(manager.active_paths(), (std::vector<std::string>{a.string()}));
}

TEST_F(Automation, TheManagerLoopFollowsTheFileAsItChanges) {
    const auto watched = dir / "w";
    dir.write("w/a.txt", "a");
    ManagerOptions options{.scan_interval = 20ms, .retry_interval = 20ms, .worker = fast()};
    std::jthread manager([&](std::stop_token st) { start_manager(st, config_file.string(), options); });
    ASSERT_TRUE(eventually([&] { return console.err().find("Watching config: ") != std::string::npos; }));
    // `rfind` with position 0 matches only at the very start, so these two lines must come before
    // all other output.
    EXPECT_EQ(console.err().rfind("INFO:root:--- MANAGER STARTED ---\nINFO:root:Watching config: " +
                                      config_file.string() + "\n",
                                  0),
              0u)
        << console.err();
    EXPECT_EQ(config_path(), config_file.string());

    // No file yet: the manager waits; then the folder appears, switched on, with a Move rule.
    // Its one pass is followed by a long pause, so no pass of the old worker can be under way
    // (a pass in progress always runs to its end) once the folder has been taken out.
    std::this_thread::sleep_for(60ms);
    const Json move = Json::array({rule("Extension", "equals", "txt", "Move", (dir / "out").string())});
    write_config(Json::array({folder_entry_at_once(watched, true, 3000, move)}));
    ASSERT_TRUE(eventually([&] { return fs::exists(dir / "out" / "a.txt"); }));

    write_config(Json::array());
    ASSERT_TRUE(eventually([&] {
        return console.err().find("Folder removed from config: " + watched.string()) != std::string::npos;
    }));
    // Written only after the removal was logged. The old Move rule would have taken this file, so
    // its staying put shows that the worker no longer acts.
    dir.write("w/b.txt", "b");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(fs::exists(watched / "b.txt")); // no worker serves the folder any more

    // Overwrites the valid list while the manager is running; it has to report the file and keep
    // retrying.
    std::ofstream(config_file) << "not json";
    ASSERT_TRUE(eventually([&] {
        return console.err().find("WARNING:root:JSON is invalid (maybe being written to?). Retrying... (") !=
               std::string::npos;
    }));
    manager.request_stop();
}

} // namespace
} // namespace tessaly::automation
