/*
 * Checks the conversions between 32-bit integers and arrays with one bit per byte, in either bit
 * order. int_to_bits and bits_to_int take a flag for the order, while the range functions take it
 * from the direction between their two inclusive ends. Positions prefilled with 9 reveal what a
 * conversion writes, and arrays of 40 what it does past 32 bits.
 */
#include "tapwright/bit_conversions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Positions that a conversion must leave alone start out as 9.
Bytes untouched(std::size_t n) {
    return Bytes(n, 9);
}

TEST(IntToBits, LeastSignificantFirst) {
    Bytes bits = untouched(3);
    int_to_bits(bits.data(), bits.data() + 3, 5, true);
    EXPECT_EQ(bits, (Bytes{1, 0, 1}));

    bits = untouched(40);
    int_to_bits(bits.data(), bits.data() + 40, 0x80000001u, true);
    Bytes expected(40, 0);
    expected[0] = 1;
    expected[31] = 1;
    std::fill(expected.begin() + 32, expected.end(), 9);
    EXPECT_EQ(bits, expected);
}

TEST(IntToBits, MostSignificantFirst) {
    Bytes bits = untouched(4);
    int_to_bits(bits.data(), bits.data() + 4, 6, false);
    EXPECT_EQ(bits, (Bytes{0, 1, 1, 0}));

    bits = untouched(40);
    // With more than 32 positions the first one gets bit 31; with fewer it gets the highest bit
    // that fits, so 6 in four positions is 0, 1, 1, 0.
    int_to_bits(bits.data(), bits.data() + 40, 0x80000003u, false);
    Bytes expected(40, 0);
    expected[0] = 1;   // bit 31
    expected[30] = 1;  // bit 1
    expected[31] = 1;  // bit 0
    std::fill(expected.begin() + 32, expected.end(), 9);
    EXPECT_EQ(bits, expected);
}

TEST(IntToBits, LastBeforeFirstWritesNothing) {
    for (bool lsbFirst : {true, false}) {
        Bytes bits = untouched(4);
        int_to_bits(bits.data() + 3, bits.data() + 1, 0xFFFFFFFFu, lsbFirst);
        EXPECT_EQ(bits, untouched(4)) << "lsbFirst " << lsbFirst;
    }
}

TEST(BitsToInt, PacksAtMost32Bits) {
    struct Case {
        Bytes bits;
        bool lsbFirst;
        uint32_t value;
    };
    // One bit is set at each end. Either order drops the end that lies beyond bit 31 and keeps the
    // other as bit 0, which gives 1.
    Bytes forty(40, 0);
    forty[0] = 1;
    forty[39] = 1;
    const Case cases[] = {
        {{1, 1, 0, 1}, true, 11},
        {{1, 1, 0, 1}, false, 13},
        {{2, 1, 0xFF, 1}, true, 10},  // only a byte of 1 is a set bit
        {{}, true, 0},
        {forty, true, 1},   // the last 8 add nothing
        {forty, false, 1},  // the first 8 add nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits_to_int(c.bits, c.lsbFirst), c.value)
            << c.bits.size() << " bits, lsbFirst " << c.lsbFirst;
    }
}

TEST(RangeToInt, WalksForwardOrBackwardFromFirst) {
    const Bytes bits{1, 0, 0, 1, 1};
    // The first pointer names bit 0: forward gives 1 + 8 + 16 = 0x19, backward 1 + 2 + 16 = 0x13.
    EXPECT_EQ(range_to_int(&bits[0], &bits[4]), 0x19u);
    EXPECT_EQ(range_to_int(&bits[4], &bits[0]), 0x13u);
    EXPECT_EQ(range_to_int(&bits[3], &bits[3]), 1u);

    Bytes forty(40, 1);
    EXPECT_EQ(range_to_int(&forty[0], &forty[39]), 0xFFFFFFFFu);
}

TEST(IntToRange, WritesEveryPositionAndZeroBeyond32) {
    Bytes bits = untouched(5);
    int_to_range(0x13, &bits[4], &bits[0]);
    EXPECT_EQ(bits, (Bytes{1, 0, 0, 1, 1}));

    bits = untouched(5);
    int_to_range(0x2, &bits[2], &bits[2]);
    EXPECT_EQ(bits, (Bytes{9, 9, 0, 9, 9}));

    Bytes forty = untouched(40);
    int_to_range(0xFFFFFFFFu, &forty[0], &forty[39]);
    Bytes expected(40, 1);
    // Unlike int_to_bits, which leaves positions past 32 alone, int_to_range writes zeros there.
    std::fill(expected.begin() + 32, expected.end(), 0);
    EXPECT_EQ(forty, expected);
}

}  // namespace
