#pragma once

#include <cstdint>

// Byte access to the PC parallel port's registers. The production backend uses the x86 port
// instructions and needs the host process to hold the port rights already; test builds link a
// simulated backend in its place.
namespace parport {

// The fixed register addresses of the cable's port.
constexpr uint16_t DATA_PORT = 0x378;
constexpr uint16_t STATUS_PORT = 0x379;
constexpr uint16_t ECP_CONTROL_PORT = 0x77A;

void write_byte(uint16_t address, uint8_t value);
uint8_t read_byte(uint16_t address);

}  // namespace parport
