/*
 * Checks that GetTickCount counts milliseconds of a steady clock, and that a source put in its
 * place is read until a null one restores the clock.
 */
#include "platform/tick_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(TickCount, FollowsTheMonotonicClock) {
    const uint32_t start = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 20000u);  // a count of microseconds would give 30000 and more
}

TEST(TickCount, ReplacedSourceIsReadUntilRestored) {
    // Adding 0x20 wraps this to 0x10, yet the unsigned difference is still 0x20.
    uint32_t now = 0xFFFFFFF0u;
    platform::set_tick_source([&] { return now; });
    const uint32_t start = GetTickCount();
    now += 0x20;  // wraps
    EXPECT_EQ(GetTickCount() - start, 0x20u);
    platform::set_tick_source(nullptr);
    const uint32_t a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(GetTickCount() - a, 20u);
}

}  // namespace
