/*
 * Checks that timed waits end early on a stop request or a set event, and that the result tells
 * how they ended.
 */
#include "back_function/common/stop_event.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {
using namespace std::chrono_literals;

TEST(SleepFor, AStopEndsALongSleepAtOnce) {
    std::stop_source source;
    bool completed = true;
    std::thread sleeper([&] { completed = sleep_for(source.get_token(), 24h); });
    std::this_thread::sleep_for(20ms);
    source.request_stop();
    sleeper.join(); // a sleep that the stop did not end would hold this for a day
    EXPECT_FALSE(completed);
}

TEST(SleepFor, RunsItsCourseWithoutAStop) {
    std::stop_source source;
    EXPECT_TRUE(sleep_for(source.get_token(), 5ms));
}

TEST(Event, SetWakesAWaiterAndStaysSet) {
    Event event;
    std::stop_source source;
    bool woke = false;
    std::thread waiter([&] { woke = event.wait_for(source.get_token(), 24h); });
    // This may run before the waiter has begun to wait. The test holds in either order because the
    // event stays set until clear().
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(event.is_set());
    event.clear();
    EXPECT_FALSE(event.wait_for(source.get_token(), 1ms));
}

} // namespace
} // namespace tessaly::common
