// The stop requests of a logout, `kill` or Ctrl+C: the first asks the program to end, a second one
// or a program still running after the grace time ends it at once.
#include "platform/stop_requests.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {
using namespace std::chrono_literals;

bool wait_until(const std::atomic<int>& value, int wanted) {
    for (int i = 0; i < 500 && value.load() != wanted; ++i)
        std::this_thread::sleep_for(10ms);
    return value.load() == wanted;
}

TEST(StopRequests, EachSignalAsksOnceAndAProgramThatEndsInTimeGoesOnNormally) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        std::atomic<int> requests{0};
        {
            auto watcher = watch_stop_requests([&] { ++requests; }, 5s);
            ASSERT_TRUE(watcher);
            ::kill(::getpid(), number);
            EXPECT_TRUE(wait_until(requests, 1)) << "signal " << number;
        }
        EXPECT_EQ(requests.load(), 1);
    }
    // With the watcher gone the signal has its former action again.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(StopRequestsDeathTest, AProgramStillRunningAfterTheGraceTimeIsEnded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto watcher = watch_stop_requests([] {}, 200ms);
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(10s);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "did not end within 200 ms");
}

TEST(StopRequestsDeathTest, ASecondSignalEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> requests{0};
            auto watcher = watch_stop_requests([&] { ++requests; }, 60s);
            ::kill(::getpid(), SIGTERM);
            wait_until(requests, 1);
            ::kill(::getpid(), SIGTERM);
            std::this_thread::sleep_for(10s);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
} // namespace tessaly::platform
