/*
 * Checks the TAP state functions, which map states to names and give the next state, and the
 * tracking that a controler does clock by clock. Results are compared by name with expected
 * tables, so a swapped number or transition shows as a wrong name. A single transition can't leave
 * UNDEFINED. The controler gets out of it by counting: five high TMS clocks in a row mean
 * TEST_LOGIC_RESET, and from there it follows the diagram.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tapwright/tap_state.h"

namespace {

// Row order matters as well: the position of a row in DIAGRAM is the number expected of its from
// state.
struct Transition {
    const char* from;
    const char* tmsLow;
    const char* tmsHigh;
};

// The IEEE 1149.1 state diagram, by name.
const Transition DIAGRAM[] = {
    {"TEST_LOGIC_RESET", "RUN_TEST_IDLE", "TEST_LOGIC_RESET"},
    {"RUN_TEST_IDLE", "RUN_TEST_IDLE", "SELECT_DR_SCAN"},
    {"SELECT_DR_SCAN", "CAPTURE_DR", "SELECT_IR_SCAN"},
    {"CAPTURE_DR", "SHIFT_DR", "EXIT1_DR"},
    {"SHIFT_DR", "SHIFT_DR", "EXIT1_DR"},
    {"EXIT1_DR", "PAUSE_DR", "UPDATE_DR"},
    {"PAUSE_DR", "PAUSE_DR", "EXIT2_DR"},
    {"EXIT2_DR", "SHIFT_DR", "UPDATE_DR"},
    {"UPDATE_DR", "RUN_TEST_IDLE", "SELECT_DR_SCAN"},
    {"SELECT_IR_SCAN", "CAPTURE_IR", "TEST_LOGIC_RESET"},
    {"CAPTURE_IR", "SHIFT_IR", "EXIT1_IR"},
    {"SHIFT_IR", "SHIFT_IR", "EXIT1_IR"},
    {"EXIT1_IR", "PAUSE_IR", "UPDATE_IR"},
    {"PAUSE_IR", "PAUSE_IR", "EXIT2_IR"},
    {"EXIT2_IR", "SHIFT_IR", "UPDATE_IR"},
    {"UPDATE_IR", "RUN_TEST_IDLE", "SELECT_DR_SCAN"},
};

TEST(TapState, NumbersAndNamesFollowTheStateTable) {
    for (int32_t number = 0; number < 16; ++number) {
        const TAP_STATE state = static_cast<TAP_STATE>(number);
        EXPECT_STREQ(state_name(state), DIAGRAM[number].from);
        EXPECT_EQ(state_from_name(DIAGRAM[number].from), state);
    }
}

TEST(TapState, EveryTransitionFollowsTheIeeeDiagram) {
    for (const Transition& t : DIAGRAM) {
        const TAP_STATE from = state_from_name(t.from);
        EXPECT_STREQ(state_name(next_tap_state(from, false)), t.tmsLow) << t.from << " TMS 0";
        EXPECT_STREQ(state_name(next_tap_state(from, true)), t.tmsHigh) << t.from << " TMS 1";
    }
    EXPECT_EQ(next_tap_state(UNDEFINED, true), UNDEFINED);
    EXPECT_EQ(next_tap_state(UNDEFINED, false), UNDEFINED);
}

// Only an exact match counts: lower case, a trailing space and the prefix SHIFT all fail. The text
// UNDEFINED gives the same result as an unknown name.
TEST(TapState, UnknownNamesGiveUndefined) {
    const struct {
        const char* text;
        TAP_STATE state;
    } cases[] = {
        {"test_logic_reset", UNDEFINED}, {"SHIFT_DR ", UNDEFINED}, {"", UNDEFINED},
        {"UNDEFINED", UNDEFINED},        {"SHIFT_IR", SHIFT_IR},   {"SHIFT", UNDEFINED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(state_from_name(c.text), c.state) << '"' << c.text << '"';
    }
}

TEST(TapState, NumbersOutsideTheTableAreNamedUndefined) {
    // 16 is the first number past the sixteen rows and -1 the one before them; 0, the lowest valid
    // number, is checked afterwards.
    for (int32_t number : {16, 17, -1, 1000}) {
        EXPECT_STREQ(state_name(static_cast<TAP_STATE>(number)), "UNDEFINED") << number;
    }
    EXPECT_STREQ(state_name(TEST_LOGIC_RESET), "TEST_LOGIC_RESET");
}

struct TrackerCase {
    const char* what;
    // One TMS value per clock. The test reads states with the same index and does not compare the
    // lengths, so states needs at least as many entries.
    std::vector<uint8_t> tms;
    // The tracked state after each clock.
    std::vector<const char*> states;
};

void PrintTo(const TrackerCase& c, std::ostream* out) {
    *out << c.what;
}

class Tracker : public ::testing::TestWithParam<TrackerCase> {
protected:
    void SetUp() override { jtag_sim::reset(); }
};

TEST_P(Tracker, FollowsEveryClock) {
    const TrackerCase& c = GetParam();
    TEST_CONTROLER controler;
    ASSERT_EQ(controler.tapState, UNDEFINED);
    for (std::size_t i = 0; i < c.tms.size(); ++i) {
        // A 2 counts as low and breaks the run of high clocks: in 1, 1, 1, 1, 2, 1 the last clock
        // is the first of a new run. After four high clocks and a low one it takes five more, so
        // reset comes at clock 10.
        controler.update_tap_state(c.tms[i]);
        EXPECT_STREQ(state_name(controler.tapState), c.states[i]) << "after clock " << i + 1;
    }
}

const char* const U = "UNDEFINED";
const char* const TLR = "TEST_LOGIC_RESET";

INSTANTIATE_TEST_SUITE_P(
    TapState, Tracker,
    ::testing::Values(
        TrackerCase{
            "five high clocks reset", {1, 1, 1, 1, 1, 0}, {U, U, U, U, TLR, "RUN_TEST_IDLE"}},
        TrackerCase{"a low clock restarts the count",
                    {1, 1, 1, 1, 0, 1, 1, 1, 1, 1},
                    {U, U, U, U, U, U, U, U, U, TLR}},
        TrackerCase{"only 1 is high", {1, 1, 1, 1, 2, 1}, {U, U, U, U, U, U}},
        TrackerCase{"low clocks keep it unknown", {0, 0, 0, 0, 0, 0}, {U, U, U, U, U, U}},
        TrackerCase{"walk into and out of SHIFT_DR",
                    {1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1},
                    {U, U, U, U, TLR, "RUN_TEST_IDLE", "SELECT_DR_SCAN", "CAPTURE_DR", "SHIFT_DR",
                     "SHIFT_DR", "EXIT1_DR", "UPDATE_DR"}},
        TrackerCase{"SELECT_IR_SCAN with TMS high resets",
                    {1, 1, 1, 1, 1, 0, 1, 1, 1},
                    {U, U, U, U, TLR, "RUN_TEST_IDLE", "SELECT_DR_SCAN", "SELECT_IR_SCAN", TLR}},
        TrackerCase{
            "a known state never counts again",
            {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1},
            {U, U, U, U, TLR, "RUN_TEST_IDLE", "SELECT_DR_SCAN", "SELECT_IR_SCAN", TLR, TLR, TLR}}),
    case_name<TrackerCase>);

}  // namespace
