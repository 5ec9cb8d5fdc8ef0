#include "tapwright/tap_state.h"

#include <cstring>

#include "tapwright/controler.h"

namespace {

const char* const STATE_NAMES[] = {
    "TEST_LOGIC_RESET", "RUN_TEST_IDLE",  "SELECT_DR_SCAN", "CAPTURE_DR",
    "SHIFT_DR",         "EXIT1_DR",       "PAUSE_DR",       "EXIT2_DR",
    "UPDATE_DR",        "SELECT_IR_SCAN", "CAPTURE_IR",     "SHIFT_IR",
    "EXIT1_IR",         "PAUSE_IR",       "EXIT2_IR",       "UPDATE_IR",
};
const char UNDEFINED_NAME[] = "UNDEFINED";

// Next state of the IEEE 1149.1 controller, indexed by state, then by TMS (low, high).
const TAP_STATE TRANSITIONS[16][2] = {
    /* TEST_LOGIC_RESET */ {RUN_TEST_IDLE, TEST_LOGIC_RESET},
    /* RUN_TEST_IDLE    */ {RUN_TEST_IDLE, SELECT_DR_SCAN},
    /* SELECT_DR_SCAN   */ {CAPTURE_DR, SELECT_IR_SCAN},
    /* CAPTURE_DR       */ {SHIFT_DR, EXIT1_DR},
    /* SHIFT_DR         */ {SHIFT_DR, EXIT1_DR},
    /* EXIT1_DR         */ {PAUSE_DR, UPDATE_DR},
    /* PAUSE_DR         */ {PAUSE_DR, EXIT2_DR},
    /* EXIT2_DR         */ {SHIFT_DR, UPDATE_DR},
    /* UPDATE_DR        */ {RUN_TEST_IDLE, SELECT_DR_SCAN},
    /* SELECT_IR_SCAN   */ {CAPTURE_IR, TEST_LOGIC_RESET},
    /* CAPTURE_IR       */ {SHIFT_IR, EXIT1_IR},
    /* SHIFT_IR         */ {SHIFT_IR, EXIT1_IR},
    /* EXIT1_IR         */ {PAUSE_IR, UPDATE_IR},
    /* PAUSE_IR         */ {PAUSE_IR, EXIT2_IR},
    /* EXIT2_IR         */ {SHIFT_IR, UPDATE_IR},
    /* UPDATE_IR        */ {RUN_TEST_IDLE, SELECT_DR_SCAN},
};

bool is_known(const TAP_STATE& state) {
    return state >= TEST_LOGIC_RESET && state < UNDEFINED;
}

}  // namespace

TAP_STATE state_from_name(const char* text) {
    for (int32_t state = TEST_LOGIC_RESET; state < UNDEFINED; ++state) {
        if (std::strcmp(text, STATE_NAMES[state]) == 0) {
            return static_cast<TAP_STATE>(state);
        }
    }
    return UNDEFINED;
}

const char* state_name(const TAP_STATE& state) {
    return is_known(state) ? STATE_NAMES[state] : UNDEFINED_NAME;
}

TAP_STATE next_tap_state(const TAP_STATE& state, bool tmsHigh) {
    return is_known(state) ? TRANSITIONS[state][tmsHigh ? 1 : 0] : UNDEFINED;
}

void CONTROLER::update_tap_state(const uint8_t& tms) {
    const bool high = tms == 1;
    if (_tapState == UNDEFINED && high) {
        ++_tmsHighCount;
    } else {
        _tmsHighCount = 0;
    }
    // Five clocks with TMS high reset any TAP controller, whatever state it was in.
    if (_tmsHighCount > 4) {
        _tapState = TEST_LOGIC_RESET;
    }
    _tapState = next_tap_state(_tapState, high);
}
