/*
 * Checks the arithmetic of serial time-outs on plain numbers, without a device or real waiting. A
 * ReadTimer is built from the time-outs, the bytes requested and a start of 1000; asked at a later
 * moment, it tells how long the read may still wait. gone_device_delay uses the same timer to
 * decide how long a read holds back its failure once the device has vanished. write_time_limit
 * needs no start and gives the whole limit of a write.
 */
#include "platform/comm_timeouts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ReadTimer;

// Times are in milliseconds on one scale. `last_byte` has no meaning while `got` is 0, and those
// rows leave it 0. An `expected` of 0 means the read ends now, and kForever that nothing ends it
// but the bytes.
struct TimerCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    uint32_t requested;
    uint64_t now;  // the read started at 1000
    uint32_t got;
    uint64_t last_byte;
    int64_t expected;
};

class ReadTimerRules : public testing::TestWithParam<TimerCase> {};

TEST_P(ReadTimerRules, GivesTheWaitStillAllowed) {
    const TimerCase& c = GetParam();
    const ReadTimer timer(c.timeouts, c.requested, 1000);
    EXPECT_EQ(timer.remaining(c.now, c.got, c.last_byte), c.expected) << c.name;
}

// The driver's own setting: interval 100, 100 per byte, 150 constant.
constexpr COMMTIMEOUTS kDriver{100, 100, 150, 100, 150};

// The earlier of two ends counts. A last byte at 1040 plus 100 ends at 1140, which leaves 90 at
// 1050. For two bytes the total ends at 1000 + 350 = 1350, which leaves 10 at 1340, although the
// interval would run to 1400.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTimerRules,
    testing::Values(
        TimerCase{"one byte, nothing yet: total 250", kDriver, 1, 1000, 0, 0, 250},
        TimerCase{"8192 bytes, nothing yet: total 819350", kDriver, 8192, 1000, 0, 0, 819350},
        TimerCase{"interval runs from the last byte", kDriver, 8192, 1050, 300, 1040, 90},
        TimerCase{"interval over", kDriver, 8192, 1200, 300, 1040, 0},
        TimerCase{"total ends before the interval", kDriver, 2, 1340, 1, 1300, 10},
        TimerCase{"no interval before the first byte",
                  {100, 0, 0, 0, 0},
                  10,
                  5000,
                  0,
                  0,
                  ReadTimer::kForever},
        TimerCase{"all zero: wait for every byte",
                  {0, 0, 0, 0, 0},
                  10,
                  9000,
                  5,
                  8000,
                  ReadTimer::kForever},
        TimerCase{
            "MAXDWORD interval alone: return at once", {MAXDWORD, 0, 0, 0, 0}, 10, 1000, 0, 0, 0},
        TimerCase{
            "first byte ends the wait", {MAXDWORD, MAXDWORD, 500, 0, 0}, 10, 1100, 1, 1100, 0},
        TimerCase{"waits up to the constant for a first byte",
                  {MAXDWORD, MAXDWORD, 500, 0, 0},
                  10,
                  1100,
                  0,
                  0,
                  400}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct GoneCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    uint32_t requested;
    uint64_t failed_at;  // the read started at 1000
    uint64_t expected;
};

class GoneDeviceDelay : public testing::TestWithParam<GoneCase> {};

// For one byte the rest of the normal wait is served: 1000 + 250 - 1100 = 150. From two bytes on
// the answer is 0. It is 0 as well when the timer has no end, since such a read would otherwise
// never return.
TEST_P(GoneDeviceDelay, OneByteReadsWaitAsSilenceWouldBlockReadsNot) {
    const GoneCase& c = GetParam();
    const ReadTimer timer(c.timeouts, c.requested, 1000);
    EXPECT_EQ(platform::gone_device_delay(timer, c.requested, c.failed_at), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoneDeviceDelay,
    testing::Values(
        GoneCase{"one byte, gone at once: the whole 250", kDriver, 1, 1000, 250},
        GoneCase{"one byte, gone after 100 ms: the rest", kDriver, 1, 1100, 150},
        GoneCase{"one byte, gone after its time-out", kDriver, 1, 1300, 0},
        GoneCase{"two bytes: a block read fails at once", kDriver, 2, 1000, 0},
        GoneCase{"8192 bytes fail at once", kDriver, 8192, 1000, 0},
        GoneCase{"no time-outs: no end to wait for", {0, 0, 0, 0, 0}, 1, 1000, 0},
        GoneCase{"return at once", {MAXDWORD, 0, 0, 0, 0}, 1, 1000, 0},
        GoneCase{"first byte ends: its constant", {MAXDWORD, MAXDWORD, 500, 0, 0}, 1, 1000, 500}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// 100 * 128 + 150 = 12950, and zero bytes still get the constant. With both write values 0 there
// is no limit, not a limit of 0.
TEST(WriteTimeLimit, IsPerBytePlusConstantOrForever) {
    EXPECT_EQ(platform::write_time_limit(kDriver, 128), 12950);
    EXPECT_EQ(platform::write_time_limit(kDriver, 0), 150);
    EXPECT_EQ(platform::write_time_limit(COMMTIMEOUTS{}, 128), ReadTimer::kForever);
}

}  // namespace
