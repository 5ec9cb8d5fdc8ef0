#include "crc16.h"

std::uint16_t Crc16Init(std::uint16_t& reg) {
    reg = 0;
    return reg;
}

void Crc16Update(std::uint16_t& reg, const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The table index is the high byte before the shift: the augmented (message-first) form.
        reg = static_cast<std::uint16_t>(((reg << 8) | data[i]) ^ Crc16Table[reg >> 8]);
    }
}

std::uint16_t Crc16Finish(std::uint16_t& reg) {
    static const std::uint8_t kZeros[2] = {0, 0};
    Crc16Update(reg, kZeros, sizeof kZeros);
    return reg;
}
