#pragma once

#include <cstdint>

// TAP controller states, numbered as macro files and messages name them. UNDEFINED means that no
// state is known yet.
enum TAP_STATE : int32_t {
    TEST_LOGIC_RESET = 0,
    RUN_TEST_IDLE = 1,
    SELECT_DR_SCAN = 2,
    CAPTURE_DR = 3,
    SHIFT_DR = 4,
    EXIT1_DR = 5,
    PAUSE_DR = 6,
    EXIT2_DR = 7,
    UPDATE_DR = 8,
    SELECT_IR_SCAN = 9,
    CAPTURE_IR = 10,
    SHIFT_IR = 11,
    EXIT1_IR = 12,
    PAUSE_IR = 13,
    EXIT2_IR = 14,
    UPDATE_IR = 15,
    UNDEFINED = 16
};

// The state whose name equals text exactly; UNDEFINED for any other text.
TAP_STATE state_from_name(const char* text);

// The name of a state 0..15; "UNDEFINED" for every other value.
const char* state_name(const TAP_STATE& state);

// The state that the IEEE 1149.1 diagram reaches from a known state with one TMS level;
// UNDEFINED stays UNDEFINED.
TAP_STATE next_tap_state(const TAP_STATE& state, bool tmsHigh);
