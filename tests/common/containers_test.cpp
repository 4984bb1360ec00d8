/*
 * Pins down the expiry, eviction and ordering rules of the containers. TimedMap receives the
 * current time with each call, so its tests step through whole lifetimes without waiting. The
 * BoundedQueue tests use real threads and short sleeps where a call has to block, and a stop
 * source to end such waits.
 */
#include "back_function/common/bounded_queue.hpp"
#include "back_function/common/timed_map.hpp"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tessaly::common {
namespace {
using namespace std::chrono_literals;

TEST(TimedMap, AnEntryExpiresItsLifetimeAfterTheLastWrite) {
    TimedMap<int, std::string> map(4, 10.0);
    map.put(1, "a", 100.0);
    ASSERT_NE(map.find(1, 109.9), nullptr);
    EXPECT_EQ(*map.find(1, 109.9), "a");
    map.put(1, "b", 105.0); // a write restarts the lifetime
    EXPECT_NE(map.find(1, 114.9), nullptr);
    // Written at 105 with a lifetime of 10, the entry is alive at 114.9 and gone at exactly 115.
    EXPECT_EQ(map.find(1, 115.0), nullptr);
    EXPECT_EQ(map.size(), 0u);
}

TEST(TimedMap, AChangeInPlaceKeepsTheLifetimeOfTheLastWrite) {
    TimedMap<int, int> map(4, 300.0);
    map.put(7, 1, 0.0);
    // Runs at 1, 51, 101, 151, 201 and 251: six increments take the value from 1 to 7, and none
    // extends the lifetime that began at 0.
    for (double t = 1; t < 299; t += 50)
        ++*map.find(7, t);
    EXPECT_EQ(*map.find(7, 299.0), 7);
    EXPECT_EQ(map.find(7, 300.0), nullptr);
}

TEST(TimedMap, AFullMapDropsExpiredEntriesBeforeTheLeastRecentlyUsed) {
    TimedMap<int, int> map(3, 10.0);
    map.put(1, 1, 0.0);
    map.put(2, 2, 5.0);
    map.put(3, 3, 6.0);
    map.find(1, 9.0); // 1 is now the most recently used, but it expires first
    // At 10.5 entry 1 has expired, while 2 lasts until 15 and 3 until 16. Going by use alone would
    // have dropped 2.
    map.put(4, 4, 10.5);
    EXPECT_EQ(map.find(1, 10.5), nullptr);
    EXPECT_NE(map.find(2, 10.5), nullptr);
    EXPECT_NE(map.find(3, 10.5), nullptr);
    EXPECT_NE(map.find(4, 10.5), nullptr);
}

TEST(TimedMap, WithoutExpiredEntriesTheLeastRecentlyUsedGoesAndReadsCountAsUse) {
    TimedMap<int, int> map(3, 100.0);
    map.put(1, 1, 0.0);
    map.put(2, 2, 1.0);
    map.put(3, 3, 2.0);
    // This read makes the order of use 2, 3, 1, so the next put drops 2.
    map.find(1, 3.0);
    map.put(4, 4, 4.0);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(2, 4.0), nullptr);
    EXPECT_NE(map.find(1, 4.0), nullptr);
    map.put(5, 5, 5.0); // now 3 is the oldest use
    EXPECT_EQ(map.find(3, 5.0), nullptr);
}

TEST(TimedMap, TakeHandsBackOnlyALiveValue) {
    TimedMap<int, std::string> map(4, 15.0);
    map.put(1, "old", 0.0);
    map.put(2, "stale", 0.0);
    std::string out;
    EXPECT_TRUE(map.take(1, 14.0, &out));
    EXPECT_EQ(out, "old");
    // The first take removed the entry, so a second one fails although the lifetime isn't over.
    EXPECT_FALSE(map.take(1, 14.0, &out));
    EXPECT_FALSE(map.take(2, 16.0, &out));
    EXPECT_EQ(map.size(), 0u);
}

TEST(TimedMap, ReusesSlotsWithoutLosingOrder) {
    TimedMap<int, int> map(2, 1e9);
    // The lifetime is far longer than the times used, so entries leave by eviction alone and two
    // slots serve a thousand keys.
    for (int i = 0; i < 1000; ++i)
        map.put(i, i, i);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_NE(map.find(998, 0), nullptr);
    EXPECT_NE(map.find(999, 0), nullptr);
}

TEST(LruMap, DropsTheEntryUsedLongestAgo) {
    LruMap<std::string, int> map(2);
    map.put("a", 1);
    map.put("b", 2);
    ASSERT_NE(map.find("a"), nullptr);
    // The find above made "a" newer than "b", so "b" is the one to go.
    map.put("c", 3);
    EXPECT_EQ(map.find("b"), nullptr);
    EXPECT_EQ(*map.find("a"), 1);
    EXPECT_EQ(*map.find("c"), 3);
    EXPECT_TRUE(map.erase("a"));
    EXPECT_EQ(map.size(), 1u);
}

TEST(BoundedQueue, KeepsOrderAndCountsUnfinishedTasks) {
    BoundedQueue<int> queue(3);
    std::stop_source stop;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(queue.put(i, stop.get_token()));
    // try_put refuses at once where put would wait for room.
    EXPECT_FALSE(queue.try_put(4));
    EXPECT_EQ(queue.get(stop.get_token(), 0ms), 1);
    EXPECT_EQ(queue.get(stop.get_token(), 0ms), 2);
    queue.task_done();
    // Three were put, two taken and one reported done, which leaves two unfinished; size counts
    // just the one still queued.
    EXPECT_EQ(queue.unfinished_tasks(), 2u);
    EXPECT_EQ(queue.size(), 1u);
}

TEST(BoundedQueue, APutIntoAFullQueueWaitsForRoom) {
    BoundedQueue<int> queue(1);
    std::stop_source stop;
    queue.put(1, stop.get_token());
    std::atomic<bool> put_done = false;
    std::thread producer([&] {
        queue.put(2, stop.get_token());
        put_done = true;
    });
    // Gives the producer time to reach the full queue and block there.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(put_done);
    EXPECT_EQ(queue.get(stop.get_token(), 1s), 1);
    producer.join();
    EXPECT_TRUE(put_done);
    EXPECT_EQ(queue.get(stop.get_token(), 1s), 2);
}

TEST(BoundedQueue, AStopEndsBothWaits) {
    BoundedQueue<int> queue(1);
    std::stop_source stop;
    queue.put(1, stop.get_token());
    bool put_result = true;
    std::thread producer([&] { put_result = queue.put(2, stop.get_token()); });
    BoundedQueue<int> empty(1);
    // Starts with a value, as put_result starts true, so the checks pass only if the stopped calls
    // really returned failure.
    std::optional<int> got = 5;
    // With a limit of 24 hours, it is the stop and not the timeout that ends this wait.
    std::thread consumer([&] { got = empty.get(stop.get_token(), 24h); });
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
    // Joining first makes the plain variables written by the threads readable here without a lock.
    producer.join();
    consumer.join();
    EXPECT_FALSE(put_result);
    EXPECT_FALSE(got.has_value());
    // The refused 2 was not stored; the queue still holds just the first item.
    EXPECT_EQ(queue.size(), 1u);
}

TEST(BoundedQueue, AGetGivesUpAfterItsTimeout) {
    BoundedQueue<int> queue(1);
    std::stop_source stop;
    EXPECT_FALSE(queue.get(stop.get_token(), 10ms).has_value());
}

} // namespace
} // namespace tessaly::common
