/*
 * Checks the CRC-16 table against an independent bit-by-bit division, and the init, update and
 * finish calls against fixed results, both for whole buffers and for one input split over several
 * updates.
 */
#include "crc16.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Long division of value * x^16 by x^16 + x^12 + x^5 + 1, one bit at a time.
std::uint16_t DivideByPolynomial(std::uint32_t value) {
    std::uint32_t r = value << 16;
    // Only bits 23 to 16 are cleared, so value must be below 256. Value 1 becomes 0x10000, where
    // just bit 16 is set, and the XOR with 0x11021 leaves 0x1021.
    for (int bit = 23; bit >= 16; --bit) {
        if (r & (1u << bit)) {
            r ^= 0x11021u << (bit - 16);
        }
    }
    return static_cast<std::uint16_t>(r);
}

std::uint16_t Crc(const char* text, std::size_t count) {
    // Starts non-zero so that an init which left the register alone would show in the results.
    std::uint16_t reg = 0xBEEF;
    Crc16Init(reg);
    Crc16Update(reg, reinterpret_cast<const std::uint8_t*>(text), count);
    return Crc16Finish(reg);
}

TEST(Crc16, TableHoldsTheRemaindersOfThePolynomial) {
    EXPECT_EQ(Crc16Table[1], 0x1021);
    EXPECT_EQ(Crc16Table[2], 0x2042);
    EXPECT_EQ(Crc16Table[255], 0x1EF0);
    for (std::uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(Crc16Table[i], DivideByPolynomial(i)) << "entry " << i;
    }
}

TEST(Crc16, KnownValues) {
    struct Case {
        const char* text;
        std::size_t count;
        std::uint16_t crc;
    } const cases[] = {
        {"123456789", 9, 0x31C3},  // the check value of CRC-16/XMODEM
        {"", 0, 0x0000},
        {"A", 1, 0x58E5},
        {"\x00\x00", 2, 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc(c.text, c.count), c.crc) << "input of " << c.count << " bytes";
    }
}

TEST(Crc16, InitGivesBackAZeroRegisterAndUpdateIsIncremental) {
    std::uint16_t reg = 0x1234;
    EXPECT_EQ(Crc16Init(reg), 0);
    EXPECT_EQ(reg, 0);
    const auto* digits = reinterpret_cast<const std::uint8_t*>("123456789");
    Crc16Update(reg, digits, 4);
    // An empty update between the two parts must leave the register as it was.
    Crc16Update(reg, digits + 4, 0);
    Crc16Update(reg, digits + 4, 5);
    EXPECT_EQ(Crc16Finish(reg), 0x31C3);
}

}  // namespace
