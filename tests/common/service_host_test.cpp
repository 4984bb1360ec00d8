#include "back_function/common/service_host.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "back_function/common/console.hpp"
#include "back_function/common/stop_event.hpp"

namespace tessaly::common {
namespace {
using namespace std::chrono_literals;

TEST(ServiceHost, StopsStopAwareServicesQuickly) {
    ServiceHost host;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i)
        host.start(std::string(1, static_cast<char>('a' + i)), [&](std::stop_token st) {
            sleep_for(st, 24h);
            ++ended;
        });
    // Each sleeps for a day unless the stop ends its wait, so a generous deadline still shows it.
    EXPECT_TRUE(host.stop_all(30s));
    EXPECT_EQ(ended, 3);
}

TEST(ServiceHost, AFailingServiceEndsAloneWithALine) {
    ConsoleCapture console;
    ServiceHost host;
    host.start("broken", [](std::stop_token) { throw std::runtime_error("boom"); });
    host.start("fine", [](std::stop_token st) { sleep_for(st, 24h); });
    for (int i = 0; i < 100 && host.running() > 1; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(host.running(), 1u);
    EXPECT_TRUE(host.stop_all(1s));
    EXPECT_EQ(console.out(), "Service broken ended with an error: boom\n");
}

TEST(ServiceHost, ReportsAServiceThatIgnoresTheStop) {
    // The detached service outlives this test's frame, so what it reads is shared with it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    ServiceHost host;
    host.start("stubborn", [release](std::stop_token) {
        while (!*release)
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(host.stop_all(50ms));
    EXPECT_EQ(host.running(), 1u);
    *release = true;
    for (int i = 0; i < 3000 && host.running() > 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(host.running(), 0u);
}

} // namespace
} // namespace tessaly::common
