#include "platform/parport.h"
#include "tapwright/controler.h"

// Data register lines of the cable.
namespace {
constexpr uint8_t TDI = 0x01;
constexpr uint8_t TCK = 0x02;
constexpr uint8_t TMS = 0x04;
constexpr uint8_t POWER = 0x10;  // held high on every write
constexpr uint8_t AUX = 0x20;
constexpr uint8_t STATUS_TDO = 0x10;

// Padding clocks put the other devices' bypass bits or instruction bits (all ones: BYPASS) in.
constexpr uint8_t PADDING = POWER | AUX | TDI;

inline void write_data(uint8_t value) {
    parport::write_byte(parport::DATA_PORT, value);
}
}  // namespace

bool CONTROLER::read_tdo() {
    return (parport::read_byte(parport::STATUS_PORT) & STATUS_TDO) != 0;
}

void CONTROLER::shift_padding(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        write_data(PADDING);
        write_data(PADDING | TCK);
    }
}

void CONTROLER::shift_padding_exit(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t byte = i + 1 == n ? PADDING | TMS : PADDING;
        write_data(byte);
        write_data(byte | TCK);
    }
}

uint8_t CONTROLER::clock_bit(const uint8_t& aux, const uint8_t& tms, const uint8_t& tdi,
                             bool capture) {
    const bool tmsHigh = tms == 1;
    uint8_t byte = POWER;
    if (aux == 1) {
        byte |= AUX;
    }
    if (tdi == 1) {
        byte |= TDI;
    }

    // The bits of the devices before the target follow the capture state; the last target bit
    // goes out with TMS low and the devices after it carry the exit.
    uint32_t exitPadding = 0;
    if (_tapState == CAPTURE_IR && !tmsHigh && _irPre > 0) {
        shift_padding(_irPre);
    } else if (_tapState == CAPTURE_DR && !tmsHigh && _drPre > 0) {
        shift_padding(_drPre);
    } else if (_tapState == SHIFT_IR && tmsHigh && _irPost > 0) {
        exitPadding = _irPost;
    } else if (_tapState == SHIFT_DR && tmsHigh && _drPost > 0) {
        exitPadding = _drPost;
    } else if (tmsHigh) {
        byte |= TMS;
    }

    uint8_t tdo = 0;
    write_data(byte);
    if (capture) {
        tdo = read_tdo() ? 1 : 0;
    }
    write_data(byte | TCK);

    if (exitPadding > 0) {
        shift_padding_exit(exitPadding);
    }
    update_tap_state(tms);
    return tdo;
}

uint8_t CONTROLER::clock_loopback(const uint8_t& aux, const uint8_t& tms) {
    update_tap_state(tms);
    uint8_t byte = POWER;
    if (aux == 1) {
        byte |= AUX;
    }
    if (tms == 1) {
        byte |= TMS;
    }
    write_data(byte);
    const uint8_t tdo = read_tdo() ? 1 : 0;
    if (tdo == 1) {
        byte |= TDI;
    }
    // The sampled level is driven twice before the rising edge.
    write_data(byte);
    write_data(byte);
    write_data(byte | TCK);
    return tdo;
}
