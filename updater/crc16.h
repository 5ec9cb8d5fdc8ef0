// CRC-16 of the XMODEM-CRC blocks: polynomial 0x1021, initial value 0, no reflection, no final XOR,
// computed in the augmented form (message followed by two zero bytes) over a caller-held register.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc16_detail {
constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        }
        table[i] = r;
    }
    return table;
}
}  // namespace crc16_detail

// Entry i is the remainder of i * x^16 divided by the polynomial, most significant bit first.
inline constexpr std::array<std::uint16_t, 256> Crc16Table = crc16_detail::MakeTable();

// Sets the register to 0 and gives it back.
std::uint16_t Crc16Init(std::uint16_t& reg);
// Feeds count bytes into the register; a count of 0 changes nothing.
void Crc16Update(std::uint16_t& reg, const std::uint8_t* data, std::size_t count);
// Feeds the two augmenting zero bytes and returns the finished CRC.
std::uint16_t Crc16Finish(std::uint16_t& reg);
