/*
 * Drives the supervisor loop on a thread of its own, and the periodic worker directly, against a
 * config file in a temporary folder. The tests steer by rewriting or removing that file and
 * observe through captured console text and atomic counters, because the work happens on other
 * threads. Most replace options.run with a stub, while one leaves it unset so that real rules move
 * files. Shortened pass, stop and minute lengths keep the tests quick, and options have to be
 * complete before the loop starts.
 */
#include "back_function/desktop/supervisor.hpp"

#include <atomic>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessaly::desktop {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using config::Json;
using ::testing::HasSubstr;

// Makes up to 1000 checks 10 ms apart, so it gives up after about 10 seconds. The condition is
// read while other threads work, so counters used in it are atomic.
template <class Condition> bool eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more check, for a condition that came true during the last sleep.
    return condition();
}

// These lines are matched verbatim against the captured output, so a change of wording in the
// supervisor or the worker has to be repeated here.
const std::string STARTED = "Детектор зміни стану: 'enabled' тепер True\n";
const std::string STOPPED_STATE = "Детектор зміни стану: 'enabled' тепер False\n";
const std::string WORKER_ENDED = "Distribution by zones stopped.\n";

// A supervisor on a folder of its own, with short passes and a run that only counts.
class Supervisor : public ::testing::Test {
protected:
    Supervisor() {
        options.pass_interval = 20ms;
        options.stop_wait = 100ms;
        options.minute = 1h; // after its first run a worker waits until it is stopped
        // Runs on the worker's thread and writes to the fixture, so the threads have to end before
        // the fixture's members go.
        options.run = [this](const Json&, std::stop_token) { ++runs; };
    }
    // The loop uses state, options and the console capture, so it is stopped and joined before
    // they are destroyed. The stop request comes first because join alone would wait for a loop
    // that nothing ends. A test that never called start() has nothing to join.
    ~Supervisor() override {
        if (loop.joinable()) {
            loop.request_stop();
            loop.join();
        }
    }

    fs::path config_path() const { return dir / DESKTOP_CONFIG_NAME; }
    // A result that converts to true means the write failed. The assertion then leaves this helper
    // but not the calling test.
    void write_enabled(bool enabled) {
        ASSERT_FALSE(config::write_json_file(
            config_path(),
            {{"desktop_zones", Json::object()},
             {"desktop_rules", Json::array()},
             {"desktop_settings",
              {{"check_frequency", 1}, {"enabled", enabled}, {"wait_unchanged_seconds", 0}}}},
            4));
    }
    // Call it after any change to options, which the loop's thread reads from here on. loop_ended
    // is set once the loop has returned, so a test can wait for the end with a time limit instead
    // of blocking in join.
    void start() {
        loop = std::jthread([this](std::stop_token st) {
            config_manager_loop(st, dir.path(), state, options);
            loop_ended = true;
        });
    }

    test::TempDir dir;
    common::ConsoleCapture console;
    ZoningOptions options;
    ZoningState state;
    std::atomic<int> runs{0};
    std::atomic<bool> loop_ended{false};
    // Declared last, so it is destroyed first, while the members its thread uses still exist.
    std::jthread loop;
};

TEST_F(Supervisor, StartsAWorkerWhenEnabledTurnsTrueAndStopsItWhenFalse) {
    write_enabled(false);
    start();
    std::this_thread::sleep_for(100ms); // several passes
    // At 20 ms a pass, 100 ms leaves room for about five passes over a disabled file.
    EXPECT_EQ(runs, 0);

    write_enabled(true);
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    EXPECT_THAT(console.out(), HasSubstr(STARTED));
    // The worker announces its pause only after the run has returned.
    EXPECT_TRUE(eventually([&] {
        // The text follows check_frequency 1 and says 60 seconds, although options.minute makes
        // the real pause an hour.
        return console.out().find("Очікую 60 секунд (1 хв)...\n") != std::string::npos;
    })) << console.out();

    write_enabled(false);
    ASSERT_TRUE(eventually([&] { return console.out().find(WORKER_ENDED) != std::string::npos; }));
    EXPECT_THAT(console.out(), HasSubstr(STOPPED_STATE));
    // Time for a wrongly restarted worker to show itself: with the file still disabled, runs has
    // to stay at 1.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs, 1);

    write_enabled(true); // a fresh worker runs at once
    // The count reaches 2 within the 10 second limit only if a new worker starts with a run.
    // Resuming the old hour-long pause would time out.
    ASSERT_TRUE(eventually([&] { return runs == 2; }));
}

TEST_F(Supervisor, ADeletedFileStopsTheWorkerWithOneMessage) {
    write_enabled(true);
    start();
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    fs::remove(config_path());
    ASSERT_TRUE(eventually([&] { return console.out().find(WORKER_ENDED) != std::string::npos; }));
    std::this_thread::sleep_for(150ms); // more passes without the file
    // One copy, so that both counts judge the same text.
    const std::string out = console.out();
    EXPECT_EQ(test::count_of(out, "Файл конфігурації не знайдено. Припускаємо 'enabled: false'.\n"), 1u);
    EXPECT_EQ(test::count_of(out, STOPPED_STATE), 1u);
}

TEST_F(Supervisor, ADamagedFileCountsAsDisabledAndIsReportedOncePerChange) {
    write_enabled(true);
    start();
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    // Cut off inside the word true, so the file is not valid JSON, though it looks as if it were
    // enabled.
    dir.write(DESKTOP_CONFIG_NAME, "{\"desktop_settings\": {\"enabled\": tr");
    ASSERT_TRUE(eventually([&] { return console.out().find(WORKER_ENDED) != std::string::npos; }));
    // The prefix ends after the path and ":1:", leaving the rest of the parser's message open.
    const std::string reading_error = "Cannot read " + common::to_utf8(config_path()) + ":1:";
    std::this_thread::sleep_for(150ms); // more passes over the same damaged file
    EXPECT_EQ(test::count_of(console.out(), reading_error), 1u) << console.out();
    // Still damaged but with different text, so a second report is due. Repeated passes over
    // unchanged text must not add one.
    dir.write(DESKTOP_CONFIG_NAME, "{\"desktop_settings\": {\"enabled\": fa");
    ASSERT_TRUE(eventually([&] { return test::count_of(console.out(), reading_error) == 2; }));
}

TEST_F(Supervisor, EnabledMustBeTrueItselfNotJustAnyValue) {
    // A quoted "false" is a non-empty string, which a loose truth test would take as on.
    dir.write(DESKTOP_CONFIG_NAME, R"({"desktop_settings": {"enabled": "false"}})");
    start();
    ASSERT_TRUE(eventually(
        [&] { return console.out().find("'enabled' is not true or false") != std::string::npos; }));
    // Checked after the message has appeared, so the file has certainly been read by then.
    EXPECT_EQ(runs, 0);
}

TEST_F(Supervisor, ANumberSwitchesAsThePageShowsIt) {
    // Unlike the quoted text in the test above, the number 1 switches the worker on and gives no
    // reading error.
    dir.write(DESKTOP_CONFIG_NAME, R"({"desktop_settings": {"enabled": 1}})");
    start();
    ASSERT_TRUE(eventually([&] { return runs == 1; })) << console.out();
    EXPECT_EQ(console.out().find("Помилка читання"), std::string::npos) << console.out();
}

TEST_F(Supervisor, NeverRunsTwoWorkersWhenSwitchedOffAndOnDuringARun) {
    // started counts runs begun, active those in progress, and most_active the highest number in
    // progress at once.
    std::atomic<int> started{0}, active{0}, most_active{0};
    std::atomic<bool> release{false};
    options.run = [&](const Json&, std::stop_token st) {
        ++started;
        // active is raised before the comparison, so this run counts itself: one run alone gives
        // 1, an overlapping one would give 2.
        most_active = std::max(most_active.load(), ++active);
        // Switching off must leave this token alone, or the first run would end early and a second
        // could start before release is set. The token still lets the fixture's destructor end the
        // run if an assertion fails first.
        while (!release && !st.stop_requested())
            std::this_thread::sleep_for(1ms);
        --active;
    };
    write_enabled(true);
    start();
    ASSERT_TRUE(eventually([&] { return active == 1; }));
    write_enabled(false);
    ASSERT_TRUE(eventually([&] { return console.out().find(STOPPED_STATE) != std::string::npos; }));
    std::this_thread::sleep_for(200ms); // beyond the stop wait: the run goes on
    write_enabled(true);
    std::this_thread::sleep_for(200ms); // several passes while the first worker is still busy
    EXPECT_EQ(started, 1);

    release = true;
    // The file already says enabled, so the second worker has to start without another change to
    // it.
    ASSERT_TRUE(eventually([&] { return started == 2; }));
    EXPECT_EQ(most_active, 1);
    // The second worker is in its hour-long pause or about to enter it, so the one ending line
    // belongs to the first.
    EXPECT_EQ(test::count_of(console.out(), WORKER_ENDED),
              1u); // the first worker ended before the second began
}

TEST_F(Supervisor, AStopRequestEndsTheSupervisorAndAWaitingWorker) {
    write_enabled(true);
    start();
    ASSERT_TRUE(eventually([&] { return runs == 1; }));
    loop.request_stop();
    // The worker is in a pause of an hour, so the loop can end within the 10 second limit only if
    // the stop request cuts that pause short.
    ASSERT_TRUE(eventually([&] { return loop_ended.load(); }));
    // The line is already there when the loop has returned, so the loop waits for its worker to
    // finish.
    EXPECT_THAT(console.out(), HasSubstr(WORKER_ENDED));
}

TEST_F(Supervisor, AStopRequestEndsARunThatWatchesItsToken) {
    std::atomic<bool> in_run{false};
    options.run = [&](const Json&, std::stop_token st) {
        in_run = true;
        // Nothing but the token ends this run, so the loop can finish only if its own stop request
        // is passed on to the run.
        while (!st.stop_requested())
            std::this_thread::sleep_for(1ms);
    };
    write_enabled(true);
    start();
    ASSERT_TRUE(eventually([&] { return in_run.load(); }));
    loop.request_stop();
    ASSERT_TRUE(eventually([&] { return loop_ended.load(); }));
}

// Without a run of its own the worker runs the desktop engine: the file's rules act on the user's
// desktop from the worker's thread while the supervisor goes on reading the file.
TEST(SupervisorWithTheEngine, AnEnabledFileSortsTheDesktopFromTheWorkersThread) {
#ifdef _WIN32
    GTEST_SKIP() << "the desktop here is HOME's Desktop folder; Windows' is the shell's own (tests/windows)";
#endif
    test::TempDir dir;
    // Points the desktop at the temporary folder, so the rules act on the two files written below
    // and not on the user's own.
    test::ScopedEnv home("HOME", dir.path().string());
    dir.write("Desktop/notes.txt", "n");
    dir.write("Desktop/photo.png", "p");
    const fs::path sorted = dir / "Sorted";
    const Json txt_rule = {{"criterion", "Extension"},
                           {"operator", "equals"},
                           {"value", ".txt"},
                           {"destination", sorted.string()}};
    const auto write_config = [&](bool enabled) {
        ASSERT_FALSE(config::write_json_file(
            dir / DESKTOP_CONFIG_NAME,
            {{"desktop_zones", Json::object()},
             {"desktop_rules", Json::array({txt_rule})},
             {"desktop_settings",
              {{"check_frequency", 1}, {"enabled", enabled}, {"wait_unchanged_seconds", 0}}}},
            4));
    };
    write_config(true);
    // run stays unset, which selects the engine, and minute keeps its default length.
    ZoningOptions options;
    options.pass_interval = 20ms;
    options.stop_wait = 100ms;
    ZoningState state;
    common::ConsoleCapture console;
    // Declared after everything it refers to, so that an assertion leaving the test early stops
    // and joins this thread before those objects are destroyed.
    std::jthread loop([&](std::stop_token st) { config_manager_loop(st, dir.path(), state, options); });

    ASSERT_TRUE(eventually([&] { return fs::exists(sorted / "notes.txt"); })) << console.out();
    EXPECT_FALSE(fs::exists(dir / "Desktop" / "notes.txt"));
    // No rule matches .png, so this file stays where it was.
    EXPECT_TRUE(fs::exists(dir / "Desktop" / "photo.png"));
    EXPECT_THAT(console.out(), HasSubstr("Desktop ListView handle: "));

    write_config(false);
    ASSERT_TRUE(eventually([&] { return console.out().find(WORKER_ENDED) != std::string::npos; }));
    loop.request_stop();
    loop.join();
}

struct WaitCase {
    const char* label;
    const char* settings; // the desktop_settings member's JSON text
    std::string lines;    // what the worker prints after its run
};

// GoogleTest prints a parameter through this operator when a case fails, so the label appears
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const WaitCase& c) {
    return out << c.label;
}

class WorkerWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WorkerWait, FollowsCheckFrequency) {
    const WaitCase& c = GetParam();
    test::TempDir dir;
    // The settings are spliced in as raw text, which lets a case supply a wrong shape such as [1].
    dir.write(DESKTOP_CONFIG_NAME, std::string(R"({"desktop_settings": )") + c.settings + "}");
    common::Event stop_event;
    ZoningOptions options;
    options.run = [&](const Json&, std::stop_token) { stop_event.set(); }; // one pass, then the wait returns
    common::ConsoleCapture console;
    // The empty token can never request a stop, so stop_event alone ends the call. It is set
    // during the run, so even the 300 second case returns at once after printing its pause.
    periodic_zoning({}, stop_event, dir.path(), options);
    // Compares the whole output, so an extra or missing line fails too.
    EXPECT_EQ(console.out(), c.lines + WORKER_ENDED);
}

// Seconds are check_frequency times 60: 0.5 gives 30.0 and 5 gives 300, without a decimal point
// for whole numbers. Values below 0.1 are raised to it, giving 6.0, while unreadable ones report
// an error and fall back to 60. The labels become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Frequencies, WorkerWait,
    ::testing::Values(
        WaitCase{"HalfAMinute", R"({"check_frequency": 0.5})", "Очікую 30.0 секунд (0.5 хв)...\n"},
        WaitCase{"WholeMinutes", R"({"check_frequency": 5})", "Очікую 300 секунд (5 хв)...\n"},
        WaitCase{"TenthOfAMinute", R"({"check_frequency": 0.1})", "Очікую 6.0 секунд (0.1 хв)...\n"},
        WaitCase{"MissingMeansOneMinute", R"({"enabled": true})", "Очікую 60 секунд (1 хв)...\n"},
        WaitCase{"ZeroIsRaisedToATenth", R"({"check_frequency": 0})", "Очікую 6.0 секунд (0.1 хв)...\n"},
        WaitCase{"NegativeIsRaisedToATenth", R"({"check_frequency": -3})", "Очікую 6.0 секунд (0.1 хв)...\n"},
        WaitCase{"TextIsAReadingError", R"({"check_frequency": "abc"})",
                 "Помилка читання конфігу, використовую 60 сек. Помилка: check_frequency is not a number: "
                 "\"abc\"\n"
                 "Очікую 60 секунд (1 хв)...\n"},
        WaitCase{"SettingsNotAnObject", R"([1])",
                 "Помилка читання конфігу, використовую 60 сек. Помилка: desktop_settings is not an object\n"
                 "Очікую 60 секунд (1 хв)...\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PeriodicZoning, RunsAgainAfterEachPauseAndSurvivesAFailingRun) {
    test::TempDir dir;
    dir.write(DESKTOP_CONFIG_NAME, R"({"desktop_settings": {"check_frequency": 0.1}})");
    common::Event stop_event;
    ZoningOptions options;
    options.minute = 100ms; // a pause of 10 ms
    // A plain int is enough, since periodic_zoning calls run on this test's own thread.
    int runs = 0;
    options.run = [&](const Json& config, std::stop_token) {
        EXPECT_EQ(config["desktop_settings"]["check_frequency"], 0.1);
        // The first run throws and the third sets the stop event. A pause is announced after each
        // of them, the failed one included, which makes three pause lines.
        if (++runs == 1) throw std::runtime_error("boom");
        if (runs == 3) stop_event.set();
    };
    common::ConsoleCapture console;
    periodic_zoning({}, stop_event, dir.path(), options);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(test::count_of(console.out(), "An error occured: boom\n"), 1u);
    EXPECT_EQ(test::count_of(console.out(), "Очікую 6.0 секунд (0.1 хв)...\n"), 3u);
}

TEST(PeriodicZoning, WithoutAFileItReportsTheReadAndWaitsAMinute) {
    test::TempDir dir;
    common::Event stop_event;
    ZoningOptions options;
    options.minute = 1ms;
    // Needs no atomic, because it is read after the worker has been joined.
    bool ran = false;
    options.run = [&](const Json&, std::stop_token) { ran = true; };
    common::ConsoleCapture console;
    // Needs a thread of its own: without a file run is not called, so the stop has to come from
    // outside.
    std::jthread worker([&](std::stop_token st) { periodic_zoning(st, stop_event, dir.path(), options); });
    ASSERT_TRUE(eventually([&] { return console.out().find("Очікую") != std::string::npos; }));
    stop_event.set();
    worker.join();
    const std::string path = common::to_utf8(dir / DESKTOP_CONFIG_NAME);
    // With a minute of 1 ms several rounds may be printed before the stop, so only the start of
    // the output is compared.
    EXPECT_THAT(console.out(),
                ::testing::StartsWith("An error occured: [Errno 2] No such file or directory: '" + path +
                                      "'\nФайл конфігурації не знайдено, використовую 60 сек.\n"
                                      "Очікую 60 секунд (1 хв)...\n"));
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tessaly::desktop
