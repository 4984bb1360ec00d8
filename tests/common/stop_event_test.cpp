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
    const auto asked = std::chrono::steady_clock::now();
    source.request_stop();
    sleeper.join();
    EXPECT_FALSE(completed);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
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
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_TRUE(event.is_set());
    event.clear();
    EXPECT_FALSE(event.wait_for(source.get_token(), 1ms));
}

} // namespace
} // namespace tessaly::common
