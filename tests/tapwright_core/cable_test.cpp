/*
 * Checks, access by access, the parallel-port traffic that the controller produces for a clock,
 * using a simulated port that logs it. A parameterized case adds neighbouring devices, walks the
 * TAP to a starting state, performs one operation and compares log, returned bit and tracked
 * state. In the data bytes 0x01 is TDI, 0x02 the clock, 0x04 TMS and 0x20 the auxiliary line,
 * while 0x10 is set throughout. A clock is one write with 0x02 low and one with it high. The
 * simulated port outlives a single test, so each test resets it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using jtag_sim::Access;
using jtag_sim::read;
using jtag_sim::written;

Access data(uint8_t value) {
    return written(0x378, value);
}
// TDO is bit 0x10 of this byte: 0x10 reads as 1, while 0xEF, with the other seven bits set, reads
// as 0.
Access status(uint8_t value) {
    return read(0x379, value);
}

// count padding clocks (TDI and the auxiliary line high), then the accesses of the clock itself.
std::vector<Access> afterPadding(int count, std::vector<Access> clock) {
    std::vector<Access> accesses;
    // Each padding clock is two writes, so a count of 13 adds 26 accesses. TMS stays low in all of
    // them.
    for (int i = 0; i < count; ++i) {
        accesses.push_back(data(0x31));
        accesses.push_back(data(0x33));
    }
    accesses.insert(accesses.end(), clock.begin(), clock.end());
    return accesses;
}

enum Operation { CLOCK_BIT, CLOCK_LOOPBACK };

struct CableCase {
    const char* what;
    // On the IR path the lengths add up, so {5, 8} costs 13 clocks. On the DR path a device counts
    // as one bit whatever its length, because its bypass register is one bit long, so {4, 7} costs
    // two.
    std::vector<int32_t> devicesBefore;  // instruction register lengths
    std::vector<int32_t> devicesAfter;
    std::string path;  // TMS levels that lead to the starting state
    Operation operation;
    // A loop-back sends out the bit it has just read, so tdi and capture have no effect on
    // CLOCK_LOOPBACK cases.
    uint8_t aux, tms, tdi;
    bool capture;
    uint8_t statusByte;
    std::vector<Access> accesses;
    int result;
    const char* state;
};

// googletest finds this by argument-dependent lookup and prints the description in place of the
// raw bytes of the struct.
void PrintTo(const CableCase& c, std::ostream* out) {
    *out << c.what;
}

class Cable : public ::testing::TestWithParam<CableCase> {
protected:
    void SetUp() override { jtag_sim::reset(); }
};

TEST_P(Cable, DrivesTheExactPortSequence) {
    const CableCase& c = GetParam();
    TEST_CONTROLER controler;
    for (int32_t length : c.devicesBefore) {
        controler.add_device_before(length);
    }
    for (int32_t length : c.devicesAfter) {
        controler.add_device_after(length);
    }
    clock_tms(controler, c.path);
    // Drops the constructor's register write and the clocks of the path, including padding the
    // path itself caused on its way into a shift state, so that the comparison covers the
    // operation alone.
    jtag_sim::clear_accesses();
    jtag_sim::set_status(c.statusByte);

    const uint8_t result = c.operation == CLOCK_BIT
                               ? controler.clock_bit(c.aux, c.tms, c.tdi, c.capture)
                               : controler.clock_loopback(c.aux, c.tms);

    EXPECT_EQ(jtag_sim::accesses(), c.accesses);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(state_name(controler.tapState), c.state);
}

// Five clocks with TMS high reach Test-Logic-Reset from whatever state the TAP is in. Then 0, 1,
// 1, 0 leads through Run-Test/Idle, Select-DR and Select-IR to Capture-IR, and the last 0 enters
// Shift-IR.
const std::string TO_SHIFT_IR =
    "11111"
    "0110"
    "0";
const std::string TO_CAPTURE_IR =
    "11111"
    "0110";
// One high clock fewer than for IR: 0, 1, 0 leads through Run-Test/Idle and Select-DR to
// Capture-DR.
const std::string TO_SHIFT_DR =
    "11111"
    "010"
    "0";
const std::string TO_CAPTURE_DR =
    "11111"
    "010";

// With no other devices there is no padding. A capture reads TDO between the low and the high
// write. A loop-back writes TDI low, reads TDO, puts that bit on TDI and then clocks it: a high
// TDO gives 0x10, the read, 0x11, then the clock as 0x11, 0x13. The tracked state starts as
// UNDEFINED and is known only after five clocks with TMS high, hence the path 1111 before the
// resetting clock.
INSTANTIATE_TEST_SUITE_P(
    Plain, Cable,
    ::testing::Values(CableCase{"no capture reads nothing",
                                {},
                                {},
                                "",
                                CLOCK_BIT,
                                1,
                                0,
                                1,
                                false,
                                0x10,
                                {data(0x31), data(0x33)},
                                0,
                                "UNDEFINED"},
                      CableCase{"capture with TDO high",
                                {},
                                {},
                                "",
                                CLOCK_BIT,
                                0,
                                1,
                                0,
                                true,
                                0x10,
                                {data(0x14), status(0x10), data(0x16)},
                                1,
                                "UNDEFINED"},
                      CableCase{"capture ignores the other status bits",
                                {},
                                {},
                                "",
                                CLOCK_BIT,
                                0,
                                1,
                                0,
                                true,
                                0xEF,
                                {data(0x14), status(0xEF), data(0x16)},
                                0,
                                "UNDEFINED"},
                      CableCase{"fifth high clock resets",
                                {},
                                {},
                                "1111",
                                CLOCK_BIT,
                                0,
                                1,
                                1,
                                false,
                                0,
                                {data(0x15), data(0x17)},
                                0,
                                "TEST_LOGIC_RESET"},
                      CableCase{"loop-back of a high TDO",
                                {},
                                {},
                                "",
                                CLOCK_LOOPBACK,
                                0,
                                0,
                                0,
                                false,
                                0x10,
                                {data(0x10), status(0x10), data(0x11), data(0x11), data(0x13)},
                                1,
                                "UNDEFINED"},
                      CableCase{"loop-back of a low TDO",
                                {},
                                {},
                                "",
                                CLOCK_LOOPBACK,
                                0,
                                0,
                                0,
                                false,
                                0xEF,
                                {data(0x10), status(0xEF), data(0x10), data(0x10), data(0x12)},
                                0,
                                "UNDEFINED"},
                      CableCase{"loop-back with TMS and the auxiliary line",
                                {},
                                {},
                                TO_SHIFT_DR,
                                CLOCK_LOOPBACK,
                                1,
                                1,
                                0,
                                false,
                                0x10,
                                {data(0x34), status(0x10), data(0x35), data(0x35), data(0x37)},
                                1,
                                "EXIT1_DR"}),
    case_name<CableCase>);

// Devices before are padded when capture is left for shift. For {4, 7} on the DR path that makes
// three clocks: the first only enters Shift-DR, the other two shift past the two bypass bits.
// Devices after are padded when shift is left: the bit itself goes out with TMS still low, and TMS
// rises on the last padding clock. An IR length of 3 thus gives 0x10, 0x12, two pairs of 0x31,
// 0x33, then 0x35, 0x37. Raising TMS with the bit itself would leave the shift state before the
// padding is in.
INSTANTIATE_TEST_SUITE_P(
    Padding, Cable,
    ::testing::Values(
        CableCase{"devices after pad the IR exit",
                  {},
                  {3},
                  TO_SHIFT_IR,
                  CLOCK_BIT,
                  0,
                  1,
                  0,
                  false,
                  0,
                  {data(0x10), data(0x12), data(0x31), data(0x33), data(0x31), data(0x33),
                   data(0x35), data(0x37)},
                  0,
                  "EXIT1_IR"},
        CableCase{"devices before pad the DR capture",
                  {4, 7},
                  {},
                  TO_CAPTURE_DR,
                  CLOCK_BIT,
                  0,
                  0,
                  1,
                  false,
                  0,
                  {data(0x31), data(0x33), data(0x31), data(0x33), data(0x11), data(0x13)},
                  0,
                  "SHIFT_DR"},
        CableCase{"no padding when leaving capture with TMS high",
                  {4, 7},
                  {},
                  TO_CAPTURE_DR,
                  CLOCK_BIT,
                  0,
                  1,
                  1,
                  false,
                  0,
                  {data(0x15), data(0x17)},
                  0,
                  "EXIT1_DR"},
        CableCase{"devices before pad the IR capture",
                  {2},
                  {},
                  TO_CAPTURE_IR,
                  CLOCK_BIT,
                  1,
                  0,
                  0,
                  false,
                  0,
                  {data(0x31), data(0x33), data(0x31), data(0x33), data(0x30), data(0x32)},
                  0,
                  "SHIFT_IR"},
        CableCase{"two devices before pad the IR capture by both lengths",
                  {5, 8},
                  {},
                  TO_CAPTURE_IR,
                  CLOCK_BIT,
                  1,
                  0,
                  0,
                  false,
                  0,
                  afterPadding(13, {data(0x30), data(0x32)}),
                  0,
                  "SHIFT_IR"},
        CableCase{"the last DR bit is sampled before the exit padding",
                  {},
                  {5},
                  TO_SHIFT_DR,
                  CLOCK_BIT,
                  0,
                  1,
                  1,
                  true,
                  0x10,
                  {data(0x11), status(0x10), data(0x13), data(0x35), data(0x37)},
                  1,
                  "EXIT1_DR"},
        CableCase{"staying in SHIFT_DR needs no padding",
                  {3},
                  {5},
                  TO_SHIFT_DR,
                  CLOCK_BIT,
                  0,
                  0,
                  1,
                  false,
                  0,
                  {data(0x11), data(0x13)},
                  0,
                  "SHIFT_DR"},
        CableCase{"one device after pads the DR exit by one bit",
                  {},
                  {3},
                  TO_SHIFT_DR,
                  CLOCK_BIT,
                  0,
                  1,
                  0,
                  false,
                  0,
                  {data(0x10), data(0x12), data(0x35), data(0x37)},
                  0,
                  "EXIT1_DR"}),
    case_name<CableCase>);

// The log holds this single write and none to the data port, so constructing a controller sends no
// clock to the chain.
TEST(CableInit, ConstructionWritesOnlyTheExtendedControlRegister) {
    jtag_sim::reset();
    TEST_CONTROLER controler;
    EXPECT_EQ(jtag_sim::accesses(), std::vector<Access>{written(0x77A, 0)});
}

// shift_padding keeps TMS low for its whole count, while shift_padding_exit raises it on its last
// clock: a count of 2 gives 0x31, 0x33, 0x35, 0x37, a count of 1 just 0x35, 0x37. A count of 0
// writes nothing and so does not leave the shift state either; with no padding to send, the
// caller's own bit has to carry the high TMS.
TEST(CablePadding, ShiftsOnesAndExitsOnTheLastClock) {
    jtag_sim::reset();
    TEST_CONTROLER controler;
    jtag_sim::clear_accesses();
    controler.shift_padding(0);
    controler.shift_padding_exit(0);
    EXPECT_TRUE(jtag_sim::accesses().empty());

    controler.shift_padding(2);
    controler.shift_padding_exit(1);
    controler.shift_padding_exit(2);
    EXPECT_EQ(data_writes(),
              (std::vector<int>{0x31, 0x33, 0x31, 0x33, 0x35, 0x37, 0x31, 0x33, 0x35, 0x37}));
    EXPECT_EQ(controler.tapState, UNDEFINED) << "padding clocks are not tracked";
}

}  // namespace
