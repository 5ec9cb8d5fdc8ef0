/*
 * Stands in for the parallel port: parport::write_byte and read_byte record each access in one
 * process-wide Port and pass data port writes on to the attached Chain. The chain turns changes of
 * the TCK bit into rising and falling edges for its devices, each of which walks the state
 * diagram, shifting on rising edges and changing its output on falling ones. A status read then
 * shows the last device's output on the TDO bit. The record, the chain pointer and the queued
 * statuses stay until they are cleared, so one test's leftovers reach the next unless reset() runs
 * between them.
 */
#include "jtag_sim.h"

#include <deque>
#include <ostream>
#include <stdexcept>

#include "platform/parport.h"

namespace jtag_sim {

namespace {

constexpr uint8_t TDI = 0x01;
constexpr uint8_t TCK = 0x02;
constexpr uint8_t TMS = 0x04;
constexpr uint8_t STATUS_TDO = 0x10;

struct Port {
    std::vector<Access> accesses;
    // Dereferenced on every data port write and status port read while set, so the chain must be
    // detached before it is destroyed.
    Chain* chain = nullptr;
    uint8_t status = 0;
    std::deque<uint8_t> queued;
};

Port& port() {
    // Made on the first call. No lock guards the contents, so accesses from several threads must
    // not overlap.
    static Port instance;
    return instance;
}

// The IEEE 1149.1 state diagram, written out as the target sees it.
TapState next_state(TapState state, bool tms) {
    switch (state) {
        case TapState::TestLogicReset:
            return tms ? TapState::TestLogicReset : TapState::RunTestIdle;
        case TapState::RunTestIdle:
        case TapState::UpdateDr:
        case TapState::UpdateIr:
            return tms ? TapState::SelectDrScan : TapState::RunTestIdle;
        case TapState::SelectDrScan:
            return tms ? TapState::SelectIrScan : TapState::CaptureDr;
        case TapState::CaptureDr:
        case TapState::ShiftDr:
        case TapState::Exit2Dr:
            return tms ? TapState::Exit1Dr : TapState::ShiftDr;
        case TapState::Exit1Dr:
            return tms ? TapState::UpdateDr : TapState::PauseDr;
        case TapState::PauseDr:
            return tms ? TapState::Exit2Dr : TapState::PauseDr;
        case TapState::SelectIrScan:
            return tms ? TapState::TestLogicReset : TapState::CaptureIr;
        case TapState::CaptureIr:
        case TapState::ShiftIr:
        case TapState::Exit2Ir:
            return tms ? TapState::Exit1Ir : TapState::ShiftIr;
        case TapState::Exit1Ir:
            return tms ? TapState::UpdateIr : TapState::PauseIr;
        case TapState::PauseIr:
            return tms ? TapState::Exit2Ir : TapState::PauseIr;
    }
    return state;
}

// Shifts one bit in at the top of a register of length bits; bit 0 leaves.
uint32_t shift_in(uint32_t reg, unsigned length, bool bit) {
    reg >>= 1;
    if (bit) {
        // With length 4, 0b0001 and a set bit give 0b1000; with length 1 the new bit is the whole
        // register. The length must be 1 to 32, or the shift is undefined.
        reg |= uint32_t{1} << (length - 1);
    }
    return reg;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Access& access) {
    const char* digits = "0123456789ABCDEF";
    // The value goes out digit by digit because a uint8_t would print as a character: 0x378 and
    // 0x0A give "write 0x378 <- 0x0A". The stream is left in decimal, whatever base it had before.
    return out << (access.write ? "write 0x" : "read 0x") << std::hex << access.address
               << (access.write ? " <- 0x" : " -> 0x") << digits[access.value >> 4]
               << digits[access.value & 0xF] << std::dec;
}

TapDevice::TapDevice(unsigned irLength, uint32_t idcodeInstruction, uint32_t idcode)
    : _irLength(irLength), _idcodeInstruction(idcodeInstruction), _idcode(idcode) {
    if (irLength < 2 || irLength > 32) {
        throw std::invalid_argument("instruction register length must be 2 to 32 bits");
    }
    _instruction = _idcodeInstruction;
}

uint32_t TapDevice::bypass_instruction() const {
    // Shifting a 32-bit value by 32 is undefined, so the full length has its own case; 5 bits give
    // 0x1F.
    return _irLength == 32 ? ~uint32_t{0} : (uint32_t{1} << _irLength) - 1;
}

unsigned TapDevice::selected_dr_length() const {
    return _instruction == _idcodeInstruction ? 32 : 1;
}

void TapDevice::rising_edge(bool tms, bool tdi) {
    // The work belongs to the state held before the edge, so the bit clocked in with TMS high, on
    // the way to Exit1, is still shifted.
    switch (_state) {
        case TapState::CaptureIr:
            _irShift = 0x1;  // the mandatory ...01 pattern
            break;
        case TapState::ShiftIr:
            _irShift = shift_in(_irShift, _irLength, tdi);
            break;
        case TapState::CaptureDr:
            _drShift = _instruction == _idcodeInstruction ? _idcode : 0;
            break;
        case TapState::ShiftDr:
            _drShift = shift_in(_drShift, selected_dr_length(), tdi);
            break;
        default:
            break;
    }
    _state = next_state(_state, tms);
}

void TapDevice::falling_edge() {
    // The rising edge has already moved the state, so a new instruction takes effect on the
    // falling edge inside UpdateIr, not while it is being shifted.
    switch (_state) {
        case TapState::TestLogicReset:
            _instruction = _idcodeInstruction;
            break;
        case TapState::UpdateIr:
            _instruction = _irShift;
            break;
        default:
            break;
    }
    if (_state == TapState::ShiftDr) {
        // Bit 0 is shown here before the next rising edge shifts it out, so the first falling edge
        // after entering the shift state shows the captured bit 0.
        _tdo = (_drShift & 1) != 0;
    } else if (_state == TapState::ShiftIr) {
        _tdo = (_irShift & 1) != 0;
    } else {
        _tdo = true;
    }
}

void Chain::data_written(uint8_t value) {
    const bool tck = (value & TCK) != 0;
    // Only a change of TCK clocks the devices: from a low TCK, writing 0x04, 0x06, 0x04 gives one
    // rising edge with TMS high and one falling edge.
    if (tck && !_tck) {
        ++_risingEdges;
        // Every device samples what its neighbour drove before this edge.
        bool tdi = (value & TDI) != 0;
        for (TapDevice& device : _devices) {
            const bool next = device.tdo();
            device.rising_edge((value & TMS) != 0, tdi);
            tdi = next;
        }
    } else if (!tck && _tck) {
        for (TapDevice& device : _devices) {
            device.falling_edge();
        }
    }
    _tck = tck;
}

void reset() {
    Port& p = port();
    p.accesses.clear();
    // The chain object itself is not touched: its devices keep their states if it is attached
    // again.
    p.chain = nullptr;
    p.status = 0;
    p.queued.clear();
}

void attach(Chain* chain) {
    port().chain = chain;
}

const std::vector<Access>& accesses() {
    return port().accesses;
}

void clear_accesses() {
    port().accesses.clear();
}

void set_status(uint8_t status) {
    port().status = status;
}

void queue_status(const std::vector<uint8_t>& statuses) {
    port().queued.insert(port().queued.end(), statuses.begin(), statuses.end());
}

}  // namespace jtag_sim

namespace parport {

void write_byte(uint16_t address, uint8_t value) {
    jtag_sim::Port& p = jtag_sim::port();
    p.accesses.push_back(jtag_sim::written(address, value));
    if (address == DATA_PORT && p.chain != nullptr) {
        p.chain->data_written(value);
    }
}

uint8_t read_byte(uint16_t address) {
    jtag_sim::Port& p = jtag_sim::port();
    // Reads of other ports give the fixed status byte too, and take nothing from the queue.
    uint8_t value = p.status;
    if (address == STATUS_PORT) {
        if (p.chain != nullptr) {
            // The chain's bit replaces the one in the fixed byte: status 0x80 with TDO high reads
            // 0x90. Queued bytes wait untouched while a chain is attached.
            value = static_cast<uint8_t>((value & ~jtag_sim::STATUS_TDO) |
                                         (p.chain->tdo() ? jtag_sim::STATUS_TDO : 0));
        } else if (!p.queued.empty()) {
            value = p.queued.front();
            p.queued.pop_front();
        }
    }
    p.accesses.push_back(jtag_sim::read(address, value));
    return value;
}

}  // namespace parport
