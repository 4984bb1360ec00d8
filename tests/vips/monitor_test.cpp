/*
 * Tests the service that checks tracked files at their intervals and records what happened in each
 * file's history. Timing rules are tested by single passes on a fake clock, with a recording
 * callback in place of the real backup, so no test waits for an interval to elapse. History,
 * loading and saving are checked both in memory and in the configuration file. The later tests
 * start real loop threads and look at how start, stop and destruction behave while a check is
 * under way. Where a result comes from another thread, they poll for it with a time limit.
 */
#include "back_function/vips/monitor.hpp"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "back_function/common/stop_event.hpp"
#include "back_function/vips/backup.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::vips {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::u8;

// Polls `done` for up to fifteen seconds.
template <class F> bool eventually(F done) {
    // 1500 rounds of 10 ms make the fifteen seconds. The extra call after the loop catches a
    // condition that came true during the last sleep.
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// Builds the record member by member, so the result is an object even for an empty list, and a
// repeated key keeps its last value.
Json record(std::initializer_list<std::pair<const char*, Json>> members) {
    Json r = Json::object();
    for (const auto& [key, value] : members)
        r[key] = value;
    return r;
}

// A monitor on a fake clock whose backup call only records which paths it was asked about.
class Loop : public ::testing::Test {
protected:
    // Fills in the options but does not create the Monitor, so a test can still replace the
    // callbacks or paths before its first call to `monitor()`.
    Loop() {
        options.config_file = u8(dir / "vips_config.json");
        options.hash_store = u8(dir / "vips_hashes.json");
        // The clock is atomic because a loop thread may read it while the test moves it forward.
        options.clock = [this] { return clock.load(); };
        options.step = 5ms;
        options.backup = [this](const std::string& path, const std::string& destination,
                                const std::string& store, std::stop_token) {
            // Held until the callback returns, so it also covers `answer`. An `answer` must
            // therefore not lock calls_mutex or call `pass_at`; calling `with_files` is fine.
            std::lock_guard lock(calls_mutex);
            calls.push_back(path);
            EXPECT_EQ(store, options.hash_store);
            EXPECT_FALSE(destination.empty());
            return answer ? answer(path) : std::vector<std::string>{};
        };
    }

    // Sets the clock, runs one pass on the calling thread and returns the paths whose backup was
    // requested in that pass. The lock is released around `run_pass`, because the callback takes
    // the same mutex and would otherwise deadlock.
    std::vector<std::string> pass_at(double t) {
        clock = t;
        {
            std::lock_guard lock(calls_mutex);
            calls.clear();
        }
        monitor().run_pass(state);
        std::lock_guard lock(calls_mutex);
        return calls;
    }

    // Creates the Monitor on first use. Tests that alter `options` do so before calling this,
    // directly or through `track` or `pass_at`.
    Monitor& monitor() {
        if (!monitor_) monitor_ = std::make_unique<Monitor>(options);
        return *monitor_;
    }

    // Adds the file in memory, or replaces its record; nothing is saved to disk by this.
    void track(const std::string& path, Json r) {
        monitor().with_files([&](Json& files) { files[path] = std::move(r); });
    }

    // Reads the file on disk rather than the Monitor's memory, so it proves that a save took
    // place.
    Json saved() const { return config::parse_json_text(test::read_file(dir / "vips_config.json")); }

    test::TempDir dir;
    MonitorOptions options;
    std::atomic<double> clock{1000.0};
    std::mutex calls_mutex;
    std::vector<std::string> calls;
    std::function<std::vector<std::string>(const std::string&)> answer;
    // Handed to each pass, so successive `pass_at` calls in a test act as consecutive passes of
    // one loop.
    LoopState state;
    // Declared last and so destroyed first: the callbacks use the clock, the mutex and `answer`
    // above, which must still exist while a loop is ending.
    std::unique_ptr<Monitor> monitor_;
};

// A frequency as it stands in the record, with the interval in seconds that it should lead to.
struct DueCase {
    const char* name;
    Json frequency; // null: the member is missing
    double interval;
};

class DueTimes : public Loop, public ::testing::WithParamInterface<DueCase> {};

TEST_P(DueTimes, AFileIsDueAtOnceAndThenOnceItsIntervalHasPassedSinceItsLastCheck) {
    Json r = record({{"enabled", true}, {"backups", true}, {"destination", "/b"}});
    // A null parameter leaves the member out altogether, instead of storing a null.
    if (!GetParam().frequency.is_null()) r["frequency"] = GetParam().frequency;
    track("/f", r);
    const double i = GetParam().interval;

    // For five seconds: due at 1000, not at 1004.5, due at 1005, not at 1009.5 and due again at
    // 1010.7. The last pass comes 0.7 s late, which must not make it miss the check.
    EXPECT_THAT(pass_at(1000), ElementsAre("/f"));
    EXPECT_THAT(pass_at(1000 + i - 0.5), IsEmpty());
    EXPECT_THAT(pass_at(1000 + i), ElementsAre("/f"));
    EXPECT_THAT(pass_at(1000 + 2 * i - 0.5), IsEmpty());
    EXPECT_THAT(pass_at(1000 + 2 * i + 0.7), ElementsAre("/f"));
}

// The last three cases share the fallback: an unknown text, a number and an absent member each
// mean 60 seconds.
INSTANTIATE_TEST_SUITE_P(
    Intervals, DueTimes,
    ::testing::Values(DueCase{"five_seconds", "Every 5 sec", 5}, DueCase{"one_minute", "Every 1 min", 60},
                      DueCase{"ten_minutes", "Every 10 mins", 600}, DueCase{"one_hour", "Every 1 hour", 3600},
                      DueCase{"one_day", "Every 24 hours", 86400}, DueCase{"unknown", "Every 2 min", 60},
                      DueCase{"not_a_text", 5, 60}, DueCase{"missing", nullptr, 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loop, ADayLongIntervalIsDueAtTheFirstPassWhateverTheClockReads) {
    track("/f", record({{"frequency", "Every 24 hours"}, {"backups", true}, {"destination", "/b"}}));
    // Three seconds on the clock is far less than a day. If an unchecked file counted as checked
    // at time zero, it would have to wait almost 24 hours.
    EXPECT_THAT(pass_at(3.0), ElementsAre("/f")); // a clock that started a moment ago
}

TEST_F(Loop, FilesWithoutCopiesKeepTheirCheckTimesButAreNeverCopied) {
    // Four reasons for making no copy: backups switched off, the switch absent, no destination,
    // and the file disabled.
    track("/off", record({{"frequency", "Every 5 sec"}, {"backups", false}, {"destination", "/b"}}));
    track("/lacks", record({{"frequency", "Every 5 sec"}, {"destination", "/b"}}));
    track("/nowhere", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", ""}}));
    track(
        "/disabled",
        record({{"enabled", false}, {"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));

    EXPECT_THAT(pass_at(1000), IsEmpty());
    // Removes each obstacle after the pass at 1000, so that the next passes reveal which files had
    // their check time noted.
    monitor().with_files([](Json& files) {
        files["/off"]["backups"] = true;
        files["/lacks"]["backups"] = true;
        files["/nowhere"]["destination"] = "/b";
        files["/disabled"]["enabled"] = true;
    });
    // A disabled file was never checked, so it is due at once; the others wait out their interval.
    EXPECT_THAT(pass_at(1003), ElementsAre("/disabled"));
    // Five seconds after 1000 the three are due, in the order they were added. `/disabled` was
    // checked at 1003 and is not due before 1008.
    EXPECT_THAT(pass_at(1005), ElementsAre("/off", "/lacks", "/nowhere"));
}

TEST_F(Loop, EventsGoInFrontOfTheHistoryWhichKeepsTheFiftyNewest) {
    int n = 0;
    answer = [&n](const std::string&) { return std::vector<std::string>{"event " + std::to_string(++n)}; };
    std::vector<std::string> told;
    monitor().set_history_listener([&told](const std::string& path) { told.push_back(path); });
    track("/f", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));

    // The steps equal the interval, so every pass is a check and yields one event with a text of
    // its own.
    for (int k = 0; k < 60; ++k)
        pass_at(1000 + 5 * k);

    const Json history = saved()["files"]["/f"]["history"];
    // Sixty events against a limit of fifty: 60 down to 11 remain and the ten oldest are gone.
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history.front(), "event 60");
    EXPECT_EQ(history.back(), "event 11");
    // The listener hears of each check that brought an event, including those after the history
    // was full.
    EXPECT_EQ(told.size(), 60u);
    EXPECT_EQ(monitor().with_files([](Json& files) { return files["/f"]["history"]; }), history);
}

struct RepeatCase {
    const char* name;
    std::vector<std::string> history; // newest first
    std::vector<std::string> events;  // as a call returns them; the first ends up on top
    std::vector<std::string> expected;
};

class RepeatedEvents : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedEvents, AreOneEntryWithACount) {
    const auto& c = GetParam();
    Json record = Json{{"history", Json(c.history)}};
    // Works on a bare record without a Monitor, so the merging rule is tested apart from passes
    // and saving.
    add_history(record, c.events);
    EXPECT_EQ(record["history"], Json(c.expected));
}

// Just the newest entry can absorb a repeat. With `E (×3)` on top and the events E, F, E, the
// first one merged makes `E (×4)`, F goes above it, and the other E starts a new entry on top. A
// suffix without a number, as in `E (×x)`, is taken as part of the text, so it is not counted up.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedEvents,
    ::testing::Values(
        RepeatCase{"second", {"E", "old"}, {"E"}, {"E (×2)", "old"}},
        RepeatCase{"tenth", {"E (×9)", "old"}, {"E"}, {"E (×10)", "old"}},
        RepeatCase{"within_one_call", {}, {"E", "E", "E"}, {"E (×3)"}},
        RepeatCase{"an_event_in_between_breaks_the_run", {"E (×3)"}, {"E", "F", "E"}, {"E", "F", "E (×4)"}},
        RepeatCase{"only_the_newest_counts", {"F", "E"}, {"E"}, {"E", "F", "E"}},
        RepeatCase{"a_text_that_only_looks_counted", {"E (×x)"}, {"E"}, {"E", "E (×x)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loop, ARepeatedErrorNeverPushesTheHistoryOut) {
    answer = [](const std::string& path) -> std::vector<std::string> { return {"missing " + path}; };
    track("/f", record({{"frequency", "Every 5 sec"},
                        {"backups", true},
                        {"destination", "/b"},
                        {"history", Json::array({"copied /f"})}}));
    // Sixty equal errors exceed the limit of fifty entries. Because they fold into one entry with
    // a count, the older `copied /f` survives below it.
    for (int pass = 0; pass < 60; ++pass)
        pass_at(1000 + 5 * pass);
    EXPECT_EQ(saved()["files"]["/f"]["history"], Json::array({"missing /f (×60)", "copied /f"}));
}

TEST_F(Loop, AHistoryOfAnotherTypeIsStartedAfresh) {
    answer = [](const std::string&) { return std::vector<std::string>{"e"}; };
    track("/f", record({{"backups", true}, {"destination", "/b"}, {"history", "not a list"}}));
    pass_at(1000);
    // The text in place of the list is discarded, and the new event becomes the only entry.
    EXPECT_EQ(saved()["files"]["/f"]["history"], Json::parse(R"(["e"])"));
}

TEST_F(Loop, AnUneventfulCheckNeitherSavesNorTellsThePage) {
    bool told = false;
    monitor().set_history_listener([&told](const std::string&) { told = true; });
    track("/f", record({{"backups", true}, {"destination", "/b"}}));
    // With no `answer` set, the recording callback returns no events, so the check happens but has
    // nothing to report.
    pass_at(1000);
    EXPECT_FALSE(fs::exists(dir / "vips_config.json"));
    EXPECT_FALSE(told);
}

TEST_F(Loop, TheEventsOfAFileRemovedDuringItsCheckAreDropped) {
    // Removes the record from inside its own check, which also requires that the file map can be
    // reached while a backup is under way.
    answer = [this](const std::string& path) {
        monitor().with_files([&](Json& files) { files.erase(path); });
        return std::vector<std::string>{"late event"};
    };
    track("/f", record({{"backups", true}, {"destination", "/b"}}));
    pass_at(1000);
    // Storing the late event by path would bring the entry back; it has to stay gone.
    EXPECT_FALSE(monitor().with_files([](Json& files) { return files.contains("/f"); }));
}

TEST_F(Loop, AFailedWholeCallBecomesAnErrorEventAndTheOtherFilesGoOn) {
    // One file's backup throws the exception for a failed whole call while the other succeeds, so
    // both outcomes meet in the same pass.
    answer = [](const std::string& path) -> std::vector<std::string> {
        if (path == "/bad") throw BackupError("cannot write the hash store s.json: Read-only file system");
        return {"copied " + path};
    };
    track("/bad", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));
    track("/good", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));
    common::ConsoleCapture console;

    EXPECT_THAT(pass_at(1000), ElementsAre("/bad", "/good"));
    EXPECT_THAT(pass_at(1005), ElementsAre("/bad", "/good"));

    const std::string error = "ПОМИЛКА: Не вдалося перевірити файл '/bad'. Причина: cannot write the hash "
                              "store s.json: Read-only file system";
    // Two passes gave the same error, and it is folded with a count just like an ordinary event.
    // The exception's text appears after the path as the reason.
    EXPECT_EQ(saved()["files"]["/bad"]["history"], Json::array({error + " (×2)"}));
    EXPECT_EQ(saved()["files"]["/good"]["history"], Json::array({"copied /good (×2)"}));
    EXPECT_NE(console.out().find(error), std::string::npos);
}

TEST_F(Loop, TheRealBackupFailingAsAWholeIsRecordedToo) {
    // With no callback set, the Monitor uses the real backup function, whose failure text is
    // checked below.
    options.backup = {};
    // The store's parent folder does not exist, so the store cannot be written and the call fails
    // as a whole.
    options.hash_store = u8(dir / "no/such/folder/vips_hashes.json");
    const auto file = dir.write("f.txt", "x");
    track(u8(file), record({{"backups", true}, {"destination", u8(dir / "Backups")}}));
    common::ConsoleCapture console;
    // Called directly instead of through `pass_at`, whose list of calls is filled by the callback
    // removed above.
    monitor().run_pass(state);
    const Json history = saved()["files"][u8(file)]["history"];
    ASSERT_EQ(history.size(), 1u);
    EXPECT_THAT(history[0].get<std::string>(), ::testing::StartsWith("ПОМИЛКА: Не вдалося перевірити файл '" +
                                                                     u8(file) + "'. Причина: cannot write"));
}

// The text of a configuration file, the paths expected from it in order, and whether `load` should
// report the service as wanted.
struct LoadCase {
    const char* name;
    const char* text;
    std::vector<std::string> paths;
    bool wanted;
};

class Load : public Loop, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(Load, TakesTheMapAndTheWantedServiceStateFromTheFile) {
    std::ofstream(dir / "vips_config.json", std::ios::binary) << GetParam().text;
    EXPECT_EQ(monitor().load(), GetParam().wanted);
    std::vector<std::string> paths;
    monitor().with_files([&](Json& files) {
        // Inside the lambda a failed ASSERT leaves just the lambda, not the test; the comparison
        // of paths below still runs.
        ASSERT_TRUE(files.is_object());
        for (const auto& [key, value] : files.items())
            paths.push_back(key);
    });
    EXPECT_EQ(paths, GetParam().paths);
}

// `/b` before `/a` in the first case shows that the file's order is kept, not sorted. A document
// with neither `settings` nor `files` is taken as the map itself. A `files` member of the wrong
// type gives an empty map without losing the wanted state, and text that cannot be read gives an
// empty map and false.
INSTANTIATE_TEST_SUITE_P(
    Files, Load,
    ::testing::Values(
        LoadCase{"running",
                 R"({"settings": {"is_active": true}, "files": {"/b": {}, "/a": {}}})",
                 {"/b", "/a"},
                 true},
        LoadCase{"stopped", R"({"settings": {"is_active": false}, "files": {"/a": {}}})", {"/a"}, false},
        LoadCase{"no_settings", R"({"files": {"/a": {}}})", {"/a"}, false},
        LoadCase{"active_not_a_flag", R"({"settings": {"is_active": "yes"}, "files": {}})", {}, false},
        LoadCase{"map_only", R"({"/a": {"enabled": true}, "/b": {}})", {"/a", "/b"}, false},
        LoadCase{"files_not_a_map", R"({"settings": {"is_active": true}, "files": []})", {}, true},
        LoadCase{"a_list", "[]", {}, false}, LoadCase{"empty", "", {}, false},
        LoadCase{"damaged", "{\"files\": {", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loop, SavingWritesTheSwitchAndTheMapAndKeepsMembersItDoesNotKnow) {
    std::ofstream(dir / "vips_config.json", std::ios::binary)
        << R"({"settings": {"theme": "dark", "is_active": false}, "files": {"/a": {"enabled": true, "note": "x"}}, "extra": 1})";
    // Loading first lets the save carry over `theme`, `note` and `extra`, which must appear in the
    // output at their old places.
    monitor().load();
    monitor().change_and_save([](Json& files) { files["/b"] = Json::object(); });

    EXPECT_EQ(test::read_file(dir / "vips_config.json"),
              "{\n \"settings\": {\n  \"theme\": \"dark\",\n  \"is_active\": false\n },\n \"files\": {\n  "
              "\"/a\": {\n"
              "   \"enabled\": true,\n   \"note\": \"x\"\n  },\n  \"/b\": {}\n },\n \"extra\": 1\n}");
}

// The destination goes through the same path and JSON helpers as the expected text needs, so the
// platform's separator and its escaping are accounted for.
TEST(NewRecord, WatchesEveryMinuteAndCopiesIntoBackupsBesideTheFile) {
    EXPECT_EQ(config::json_text(new_record("/home/u/docs/report.docx"), 1),
              "{\n \"enabled\": true,\n \"frequency\": \"Every 1 min\",\n \"backups\": true,\n"
              " \"destination\": " +
                  config::json_text(common::to_utf8(fs::path("/home/u/docs") / "Backups"), 1) +
                  ",\n \"history\": []\n}");
}

TEST_F(Loop, StartingAndStoppingTwiceWithinASecondLeavesOneLoop) {
    // Every check takes a while (until stopped), so an extra loop would overlap with another.
    std::atomic<int> in_flight{0}, most{0};
    options.backup = [&](const std::string&, const std::string&, const std::string&, std::stop_token stop) {
        const int now = ++in_flight;
        // Raises `most` to `now` unless it is already as high. When the exchange fails, `seen` is
        // reloaded with the current value and the comparison is made again, so a higher value from
        // another thread is never lowered.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        common::sleep_for(stop, 30ms);
        --in_flight;
        return std::vector<std::string>{};
    };
    options.clock = {};
    track("/f", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));

    monitor().start();
    monitor().stop();
    monitor().start();
    monitor().stop();
    monitor().start();

    EXPECT_TRUE(monitor().active());
    // Stopped loops may need a moment to end, so the count is polled. The second look after 100 ms
    // catches an extra loop that turns up late.
    EXPECT_TRUE(eventually([&] { return monitor().loops_running() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(monitor().loops_running(), 1);
    // Two checks at the same time would have raised `most` to 2.
    EXPECT_LE(most.load(), 1);

    monitor().stop();
    EXPECT_FALSE(monitor().active());
    // The backup callback refers to this test's local counters, so no loop may still be running
    // when the test returns.
    EXPECT_TRUE(eventually([&] { return monitor().loops_running() == 0; }));
}

TEST_F(Loop, AStartAfterTwoQuickStopsWaitsForALoopStillInItsCheck) {
    // The first check goes on for a while after its stop, as a copy in progress does.
    std::atomic<int> in_flight{0}, most{0}, calls{0};
    // The stop token is left unnamed because this check ignores it: the first call takes its full
    // 300 ms whatever `stop` requests.
    options.backup = [&](const std::string&, const std::string&, const std::string&, std::stop_token) {
        const int now = ++in_flight;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        if (++calls == 1) std::this_thread::sleep_for(300ms);
        --in_flight;
        return std::vector<std::string>{};
    };
    options.clock = {};
    track("/f", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));

    monitor().start();
    // The stops have to arrive while the first check is in progress, so the test waits until it
    // has been entered.
    ASSERT_TRUE(eventually([&] { return in_flight.load() == 1; }));
    monitor().stop();
    monitor().start();
    // The middle loop can be stopped before it ever checks. The last loop must therefore wait for
    // the first one as well, not merely for its direct predecessor.
    monitor().stop();
    monitor().start();

    EXPECT_TRUE(eventually([&] { return calls.load() >= 2; })) << "the last loop never checked";
    EXPECT_LE(most.load(), 1) << "a loop ran beside an older one";
    monitor().stop();
    EXPECT_TRUE(eventually([&] { return monitor().loops_running() == 0; }));
}

TEST_F(Loop, StartingARunningServiceChangesNothing) {
    monitor().start();
    EXPECT_TRUE(eventually([&] { return monitor().loops_running() == 1; }));
    monitor().start();
    // Gives a wrongly started second loop time to appear in the count. There is no `stop` at the
    // end; the fixture ends the loop when it destroys the Monitor.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(monitor().loops_running(), 1);
}

TEST_F(Loop, TheDestructorEndsALoopThatIsInTheMiddleOfACheck) {
    std::atomic<bool> checking{false};
    options.backup = [&](const std::string&, const std::string&, const std::string&, std::stop_token stop) {
        checking = true;
        common::sleep_for(stop, std::chrono::hours(1)); // a hang here would time the test out
        return std::vector<std::string>{"stopped"};
    };
    track("/f", record({{"backups", true}, {"destination", "/b"}}));
    monitor().start();
    ASSERT_TRUE(eventually([&] { return checking.load(); }));
    // Runs the destructor while the check sleeps. The stop has to reach the callback's token for
    // this to return, and it happens before `checking`, which the callback refers to, goes out of
    // scope.
    monitor_.reset();
    SUCCEED();
}

TEST_F(Loop, ALoopStuckInTheFileSystemNeverHoldsUpStopStartOrTheDestructor) {
    // A check that ignores the stop, as a read from a stalled network mount does.
    struct Stuck {
        std::mutex mutex;
        std::condition_variable released_cv;
        bool released = false;
        std::atomic<int> entered{0}, left{0};
    };
    // Shared by the test and the callback, so a thread still blocked after the Monitor is gone
    // keeps the mutex and counters alive.
    auto stuck = std::make_shared<Stuck>();
    options.backup = [stuck](const std::string&, const std::string&, const std::string&, std::stop_token) {
        ++stuck->entered;
        std::unique_lock lock(stuck->mutex);
        stuck->released_cv.wait(lock, [&] { return stuck->released; });
        ++stuck->left;
        return std::vector<std::string>{};
    };
    // The fixture's clock callback refers to the fixture, which a left-over thread might outlive.
    // With it cleared and `backup` replaced, these two callbacks no longer point there.
    options.clock = {};
    options.exit_wait = 20ms;
    track("/f", record({{"frequency", "Every 5 sec"}, {"backups", true}, {"destination", "/b"}}));

    monitor().start();
    ASSERT_TRUE(eventually([&] { return stuck->entered == 1; }));
    // Each of these returns although the loop cannot end: a wait here would never come back.
    monitor().stop();
    monitor().start();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(monitor().loops_running(), 1); // the new loop waits for the stuck one
    EXPECT_EQ(stuck->entered, 1);
    // The check is still blocked here and is released just afterwards, so the destructor's return
    // cannot depend on the check ending.
    monitor_.reset();

    {
        // The flag is set under the mutex, so the waiting thread cannot miss it between testing
        // the flag and going to sleep.
        std::lock_guard lock(stuck->mutex);
        stuck->released = true;
    }
    stuck->released_cv.notify_all();
    EXPECT_TRUE(eventually([&] { return stuck->left == 1; }));
    std::this_thread::sleep_for(20ms); // the left-over thread ends on the state it shares
    EXPECT_EQ(stuck->entered, 1);      // no second loop ever started a check
}

TEST_F(Loop, AChangedFileGetsANewCopyOnceItsIntervalHasPassed) {
    options.backup = {};
    options.step = 10ms;
    const auto file = dir.write("docs/notes.txt", "v1");
    track(u8(file), new_record(u8(file)));
    // A new record is checked every minute; five seconds matches the clock step further down.
    monitor().with_files([&](Json& files) { files[u8(file)]["frequency"] = "Every 5 sec"; });
    // Reads the history through `with_files`, since the loop thread is running and may be adding
    // to it.
    const auto history = [&] {
        return monitor().with_files([&](Json& files) { return files[u8(file)]["history"]; });
    };
    common::ConsoleCapture console;

    monitor().start();
    ASSERT_TRUE(eventually([&] { return history().size() == 1; }));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs/Backups"), fs::directory_iterator{}), 1);

    // The file is changed before the clock moves, so the check that becomes due is sure to find
    // the new content.
    dir.write("docs/notes.txt", "v2");
    // Moves the fake clock from 1000 to 1005, which makes the file due without five seconds of
    // real waiting.
    clock = clock + 5;
    ASSERT_TRUE(eventually([&] { return history().size() == 2; }));
    // Index 0 is the newest entry, the one for the second copy.
    EXPECT_THAT(history()[0].get<std::string>(),
                ::testing::StartsWith("Знайдено зміни у '" + u8(file) + "'"));
    monitor().stop();
}

} // namespace
} // namespace tessaly::vips
