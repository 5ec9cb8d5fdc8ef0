/*
 * Pins the two text helpers on fixed inputs, with no port or dialog: which strings parse as a
 * 32-bit number, and the exact wording of the rate.
 */
#include "zq8200_text.h"

#include <gtest/gtest.h>

namespace {

// Leading blanks and one plus sign pass; a minus sign fails even before 0, as does anything after
// the digits, a blank included.
TEST(AnnouncedLength, WholeUnsignedNumbersOnly) {
    struct Case {
        const char* text;
        int base;
        bool valid;
        std::uint32_t value;
    } const cases[] = {
        {"1024", 10, true, 1024},
        {"  \t33554432", 10, true, 33554432},
        {"0", 10, true, 0},
        {"4294967295", 10, true, 4294967295u},
        {"4294967296", 10, false, 0},  // beyond 32 bits: not a number, not 0
        {"18446744073709551616", 10, false, 0},
        {"", 10, false, 0},
        {"   ", 10, false, 0},
        {"12a", 10, false, 0},
        {"12 ", 10, false, 0},
        {"-5", 10, false, 0},
        {" -0", 10, false, 0},
        {"+5", 10, true, 5},
        {" \t+1024", 10, true, 1024},
        {"+", 10, false, 0},
        {"+ 5", 10, false, 0},
        {"++5", 10, false, 0},
        {"+-5", 10, false, 0},
        {"5+", 10, false, 0},
        {"1F", 10, false, 0},
        {"02000000", 16, true, 33554432},
        {"08", 16, true, 8},
        {"fF", 16, true, 255},
        {"+fF", 16, true, 255},
        {"-fF", 16, false, 0},
        {"0x10", 16, false, 0},
        {"FFFFFFFF", 16, true, 0xFFFFFFFFu},
        {"100000000", 16, false, 0},
        {"G1", 16, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 77, so a parse that reports success without storing its result fails
        // below.
        std::uint32_t value = 77;
        EXPECT_EQ(ParseWholeUnsigned32(c.text, c.base, value), c.valid)
            << '"' << c.text << "\" base " << c.base;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(RateText, FormatsCountTimeAndMebibytesPerSecond) {
    // 33554432 bytes are 32 MiB, and 32 / 2.912 s gives 10.989011.
    EXPECT_EQ(RateText(33554432, 2912), "33554432 bytes took 2912ms - rate 10.989011MB/s.");
    EXPECT_EQ(RateText(1048576, 0), "1048576 bytes took 1ms - rate 1000.000000MB/s.");
    // Single precision would round this count up and print 4096000.000000.
    EXPECT_EQ(RateText(4294967295u, 1), "4294967295 bytes took 1ms - rate 4095999.999046MB/s.");
}

}  // namespace
