/*
 * Checks the conversions between ranges of one-byte bits and text in both directions, the digit
 * lookups, and the handling of bad arguments. Rows of the two conversion tables build a guarded
 * Range, pass its first and last byte to the conversion and compare the outcome. The first byte of
 * a range is the lowest bit and belongs to the rightmost digit, so text runs opposite to the
 * range. The closing tests depend on the build: results with NDEBUG, assertion messages without.
 */
#include "tapwright/bitstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes of a range between two guard bytes, so that a write outside the range shows. A range
// runs from the lowest address up, or from the highest down when backward.
class Range {
public:
    // One byte per character: '0'..'9' give 0..9.
    Range(const std::string& digits, bool backward) : _backward(backward) {
        _storage.push_back(GUARD);
        for (char c : digits) {
            _storage.push_back(static_cast<uint8_t>(c - '0'));
        }
        _storage.push_back(GUARD);
    }

    // Both ends are inclusive. A range needs at least one digit: with none, low() would point at
    // the closing guard and high() at the opening one.
    uint8_t* first() { return _backward ? high() : low(); }
    uint8_t* last() { return _backward ? low() : high(); }

    // The bytes from the lowest address up.
    std::string digits() const {
        std::string text;
        for (std::size_t i = 1; i + 1 < _storage.size(); ++i) {
            text += static_cast<char>('0' + _storage[i]);
        }
        return text;
    }
    bool guards_intact() const { return _storage.front() == GUARD && _storage.back() == GUARD; }

private:
    static constexpr uint8_t GUARD = 0xA5;
    uint8_t* low() { return &_storage[1]; }
    uint8_t* high() { return &_storage[_storage.size() - 2]; }

    bool _backward;
    std::vector<uint8_t> _storage;
};

// A text buffer of bufferSize bytes followed by guard characters.
struct TextBuffer {
    // The whole array starts as '#', so the bytes from bufferSize on act as guards. Sizes go up to
    // 64; with 0 the entire array is guard.
    explicit TextBuffer(unsigned size) : bufferSize(size) { std::memset(bytes, '#', sizeof bytes); }
    std::string text() const { return std::string(bytes, strnlen(bytes, bufferSize)); }
    bool guards_intact() const {
        for (std::size_t i = bufferSize; i < sizeof bytes; ++i) {
            if (bytes[i] != '#') {
                return false;
            }
        }
        return true;
    }
    char bytes[64];
    unsigned bufferSize;
};

struct ToTextCase {
    const char* fmt;  // null: bits_to_hex
    const char* bits;
    bool backward;
    unsigned bufferSize;
    const char* text;
};

TEST(BitStream, ShowsRangesAsText) {
    // Digits fill from the right: 1011 0011 1101 0101 gives D, C, B, A, shown as ABCD, and a
    // buffer of 3 keeps the lowest two, CD. A format is used up from its left end while the text
    // grows leftward: "h-b" over 10011 turns 1001 into 9, adds the dash, then shows the last 1,
    // giving 1-9. When the bits run out the rest of the format is dropped, so "h-h" over 1010 has
    // no dash.
    const ToTextCase cases[] = {
        {nullptr, "10101100", false, 16, "35"},
        {nullptr, "10101100", true, 16, "AC"},
        {nullptr, "111111", false, 16, "3F"},
        {nullptr, "1", false, 16, "1"},
        {nullptr, "1011001111010101", false, 3, "CD"},
        {nullptr, "1011001111010101", false, 5, "ABCD"},
        {nullptr, "1011001111010101", false, 1, ""},
        {nullptr, "21", false, 16, "2"},  // only a byte of 1 is a set bit
        {"h-b", "10011", false, 16, "1-9"},
        {"h-h", "1010", false, 16, "5"},
        {".h", "1100", false, 16, "3."},
        {"hh", "10101100", false, 2, "5"},
        {"hh", "10101100", false, 3, "35"},
        {"", "1", false, 1, ""},
        {"Hb", "10", false, 16, "1H"},
        {"bbbb", "0001", false, 16, "1000"},
        {"bbbb", "0001", true, 16, "0001"},
        {"hb", "101101", false, 16, "0D"},  // bits past the last digit are not shown
    };
    for (const ToTextCase& c : cases) {
        Range range(c.bits, c.backward);
        TextBuffer buffer(c.bufferSize);
        if (c.fmt == nullptr) {
            bits_to_hex(range.first(), range.last(), buffer.bytes, buffer.bufferSize);
        } else {
            bits_to_text(range.first(), range.last(), buffer.bytes, buffer.bufferSize, c.fmt);
        }
        const std::string what = std::string(c.fmt ? c.fmt : "hex") + " of " + c.bits +
                                 (c.backward ? " backward" : "") + " in " +
                                 std::to_string(c.bufferSize);
        EXPECT_EQ(buffer.text(), c.text) << what;
        EXPECT_EQ(buffer.bytes[std::strlen(c.text)], '\0') << what;
        EXPECT_TRUE(buffer.guards_intact()) << what;
        EXPECT_EQ(range.digits(), c.bits) << what;
    }
}

// Size 0 leaves no room even for a terminator. The format is empty because bits_to_text asserts
// that bufferSize is at least the format's length.
TEST(BitStream, EmptyBufferIsLeftUntouched) {
    Range range("1111", false);
    TextBuffer buffer(0);
    bits_to_hex(range.first(), range.last(), buffer.bytes, 0);
    bits_to_text(range.first(), range.last(), buffer.bytes, 0, "");
    EXPECT_TRUE(buffer.guards_intact());
}

struct ToBitsCase {
    const char* text;
    char fmt;
    const char* before;
    bool backward;
    const char* after;  // from the lowest address up
};

TEST(BitStream, FillsRangesFromText) {
    // The old content is 7, neither 0 nor 1, so an unwritten byte shows. In 3F the F gives 1111
    // and comes first, then 3 gives 1100; spare bytes become 0, and digits that do not fit are cut
    // at the high end. Characters that are no digit in the format are skipped: binary 12 leaves
    // 100. Empty text changes nothing, whereas xyz clears the range.
    const ToBitsCase cases[] = {
        {"3F", 'h', "77777777", false, "11111100"},
        {"3F", 'h', "7777777777", false, "1111110000"},
        {"3F", 'h', "777777777", false, "111111000"},
        {"3F", 'h', "777777", false, "111111"},
        {"3f", 'h', "77777777", false, "11111100"},
        {"3F", 'h', "77777777", true, "00111111"},
        {"", 'h', "7777", false, "7777"},
        {"xyz", 'h', "7777", false, "0000"},
        {"xyz", 'h', "7", false, "0"},
        {"11_0", 'b', "777", false, "011"},
        {"101", 'b', "77", false, "10"},
        {"12", 'b', "777", false, "100"},
        {"0x1F", 'h', "777777777777", false, "111110000000"},
        {"a 5", 'h', "77777777", true, "10100101"},
    };
    for (const ToBitsCase& c : cases) {
        Range range(c.before, c.backward);
        text_to_bits(c.text, c.fmt, range.first(), range.last());
        EXPECT_EQ(range.digits(), c.after)
            << '"' << c.text << "\" over " << c.before << (c.backward ? " backward" : "");
        EXPECT_TRUE(range.guards_intact()) << c.text;
    }
}

// Characters such as / : @ G ` g lie directly beside the digit and letter ranges in ASCII, so a
// bound that is off by one shows here.
TEST(BitStream, DigitValues) {
    const struct {
        char character;
        int hex;
        int bin;
    } cases[] = {
        {'0', 0, 0},   {'1', 1, 1},   {'2', 2, -1},  {'9', 9, -1},  {'a', 10, -1},
        {'f', 15, -1}, {'A', 10, -1}, {'F', 15, -1}, {'g', -1, -1}, {'G', -1, -1},
        {'/', -1, -1}, {':', -1, -1}, {'@', -1, -1}, {'`', -1, -1}, {'x', -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex_value(c.character), c.hex) << c.character;
        EXPECT_EQ(bin_value(c.character), c.bin) << c.character;
    }
}

#ifdef NDEBUG
// Without assertions the calls go on as soundly as they can, never past a buffer.
TEST(BitStreamUnchecked, BadArgumentsStayInsideTheirBuffers) {
    Range range("7777", false);
    text_to_bits("3F", 'x', range.first(), range.last());
    EXPECT_EQ(range.digits(), "0000");

    Range bits("10101100", false);
    TextBuffer buffer(2);
    bits_to_text(bits.first(), bits.last(), buffer.bytes, buffer.bufferSize, "bbbbbbbb");
    EXPECT_EQ(buffer.text(), "1");
    EXPECT_TRUE(buffer.guards_intact());

    Range digit("7777", false);
    uint8_t* current = digit.first();
    HEXDIGIT().put_bits(-3, current, digit.last());  // low four bits of -3: 1101
    EXPECT_EQ(digit.digits(), "1011");
    // Starting at the first byte again, the low bit of 2 replaces the leading 1 with 0; the other
    // bytes keep 011 from the call before.
    current = digit.first();
    BINDIGIT().put_bits(2, current, digit.last());
    EXPECT_EQ(digit.digits(), "0011");
}
#else
// EXPECT_DEATH runs its statement in a child process, so range and buffer stay unchanged here and
// serve several checks. The patterns are regular expressions over the assertion text, so rewording
// an assertion means changing its pattern too.
TEST(BitStreamDeathTest, AssertionsNameTheFailedCheck) {
    Range range("7777", false);
    EXPECT_DEATH(text_to_bits("3F", 'x', range.first(), range.last()),
                 "fmt == 'h' \\|\\| fmt == 'b'");
    TextBuffer buffer(2);
    EXPECT_DEATH(bits_to_text(range.first(), range.last(), buffer.bytes, 2, "hhh"),
                 "bufferSize >= ::strlen\\(fmt\\)");
    uint8_t* current = range.first();
    EXPECT_DEATH(HEXDIGIT().put_bits(-3, current, range.last()), "value >= 0");
    EXPECT_DEATH(BINDIGIT().put_bits(2, current, range.last()), "value == 0 \\|\\| value == 1");
}
#endif

}  // namespace
