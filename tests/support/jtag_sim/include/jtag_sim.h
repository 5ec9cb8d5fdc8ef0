#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

// The simulated parallel port behind platform/parport.h: every access is recorded, data writes
// drive an optional simulated JTAG chain through the cable's wiring (TDI bit 0, TCK bit 1, TMS
// bit 2) and status reads return the chain's TDO on bit 4 (Select, which the port does not
// invert).
namespace jtag_sim {

struct Access {
    bool write;
    uint16_t address;
    uint8_t value;

    bool operator==(const Access& other) const {
        return write == other.write && address == other.address && value == other.value;
    }
};
std::ostream& operator<<(std::ostream& out, const Access& access);

inline Access written(uint16_t address, uint8_t value) {
    return Access{true, address, value};
}
inline Access read(uint16_t address, uint8_t value) {
    return Access{false, address, value};
}

// The IEEE 1149.1 controller states, as the simulated devices number them.
enum class TapState {
    TestLogicReset,
    RunTestIdle,
    SelectDrScan,
    CaptureDr,
    ShiftDr,
    Exit1Dr,
    PauseDr,
    Exit2Dr,
    UpdateDr,
    SelectIrScan,
    CaptureIr,
    ShiftIr,
    Exit1Ir,
    PauseIr,
    Exit2Ir,
    UpdateIr,
};

// One device of the chain: an instruction register of irLength bits (2 to 32), a one-bit BYPASS
// register (the all-ones instruction and every instruction it does not know) and a 32-bit IDCODE
// register, selected by its instruction and after a reset.
class TapDevice {
public:
    TapDevice(unsigned irLength, uint32_t idcodeInstruction, uint32_t idcode);

    // TMS and TDI are sampled on the rising edge; TDO changes on the falling edge.
    void rising_edge(bool tms, bool tdi);
    void falling_edge();
    // An output that is not driven reads high, as the port's pull-up shows it.
    bool tdo() const { return _tdo; }

    TapState state() const { return _state; }
    uint32_t instruction() const { return _instruction; }
    uint32_t bypass_instruction() const;

private:
    unsigned selected_dr_length() const;

    unsigned _irLength;
    uint32_t _idcodeInstruction;
    uint32_t _idcode;
    TapState _state = TapState::TestLogicReset;
    uint32_t _instruction;
    uint32_t _irShift = 0;
    uint32_t _drShift = 0;
    bool _tdo = true;
};

// Devices in the order the cable's TDI reaches them; the last one drives the cable's TDO.
class Chain {
public:
    explicit Chain(std::vector<TapDevice> devices) : _devices(std::move(devices)) {}

    void data_written(uint8_t value);
    bool tdo() const { return _devices.empty() ? true : _devices.back().tdo(); }
    const TapDevice& device(std::size_t index) const { return _devices.at(index); }
    std::size_t rising_edges() const { return _risingEdges; }

private:
    std::vector<TapDevice> _devices;
    bool _tck = false;
    std::size_t _risingEdges = 0;
};

// Resets the simulated port: no record, no chain, status 0, no queued status bytes.
void reset();
// The chain that data writes drive (not owned; null detaches it).
void attach(Chain* chain);
const std::vector<Access>& accesses();
void clear_accesses();
// Without a chain a status read gives these bytes in turn, then the fixed status byte; with a
// chain, bit 4 is the chain's TDO and the other bits come from the fixed status byte.
void set_status(uint8_t status);
void queue_status(const std::vector<uint8_t>& statuses);

}  // namespace jtag_sim
