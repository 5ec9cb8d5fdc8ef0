#include "platform/parport.h"

// A port that does nothing, so that the benchmark measures the engine alone. TDO toggles so that
// captures store both levels.
namespace parport {

void write_byte(uint16_t, uint8_t) {}

uint8_t read_byte(uint16_t) {
    static uint8_t status = 0;
    status ^= 0x10;
    return status;
}

}  // namespace parport
