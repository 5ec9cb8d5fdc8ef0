/*
 * Turns text into bit ranges and back by way of a temporary BITSTREAM, a list of digit objects
 * that each handle one character. The free functions build that list from the text, the format or
 * the range length, then run it once. Digits are processed from the least significant up, so
 * from_text reads its text from the end and to_text reverses what it collected. All digits share
 * one current pointer, and a result of true from a digit means that last has been used and the
 * pointer must not move again.
 */
#include "tapwright/bitstream.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Moves one byte toward last; never called on last itself, so no pointer leaves the range.
template <typename POINTER>
void step_toward(POINTER& current, const POINTER& last) {
    if (current > last) {
        --current;
    } else {
        ++current;
    }
}

// Writes bit 0 of value, then reports whether that was the last position or steps on.
bool put_bit(bool value, uint8_t*& current, uint8_t* const& last) {
    *current = value ? 1 : 0;
    if (current == last) {
        return true;
    }
    step_toward(current, last);
    return false;
}

// Expects 0 to 15; 11 gives 'A' + 11 - 10, which is 'B'.
char hex_char(int value) {
    return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

void add_new_digit(BITSTREAM& stream, std::unique_ptr<DIGIT> digit) {
    stream.add_digit(digit.get());
    // Released only once the stream holds the pointer, so an add_digit that throws still leaves
    // the digit to be freed here.
    digit.release();
}

}  // namespace

int hex_value(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

int bin_value(char character) {
    if (character == '0' || character == '1') {
        return character - '0';
    }
    return -1;
}

// LITERAL and BITSTREAM inherit this answer, so no character of a text ever matches them.
int DIGIT::char_value(char) const {
    return -1;
}

DIGIT::~DIGIT() = default;

int HEXDIGIT::char_value(char character) const {
    return hex_value(character);
}

// Bits go out lowest first: 6 becomes 0, 1, 1, 0. If last is reached earlier, the remaining higher
// bits of value are dropped.
bool HEXDIGIT::put_bits(int value, uint8_t*& current, uint8_t* const& last) const {
    assert(value >= 0);
    for (int mask = 1; mask <= 8; mask <<= 1) {
        if (put_bit((value & mask) != 0, current, last)) {
            return true;
        }
    }
    return false;
}

bool HEXDIGIT::get_char(const uint8_t*& current, const uint8_t* const& last, char& output) const {
    const bool forward = current <= last;
    int value = 0;
    for (int weight = 1; weight <= 8; weight <<= 1) {
        if (*current == 1) {
            value += weight;
        }
        // A range may end inside a digit; the bits it lacks count as 0, so two final bytes 1, 1
        // give '3'.
        if (current == last) {
            output = hex_char(value);
            return true;
        }
        if (forward) {
            ++current;
        } else {
            --current;
        }
    }
    output = hex_char(value);
    return false;
}

int BINDIGIT::char_value(char character) const {
    return bin_value(character);
}

bool BINDIGIT::put_bits(int value, uint8_t*& current, uint8_t* const& last) const {
    assert(value == 0 || value == 1);
    return put_bit(value == 1, current, last);
}

bool BINDIGIT::get_char(const uint8_t*& current, const uint8_t* const& last, char& output) const {
    output = *current == 1 ? '1' : '0';
    if (current == last) {
        return true;
    }
    step_toward(current, last);
    return false;
}

// Takes no position of the range, so current stays put and the range is never reported as ended.
bool LITERAL::put_bits(int, uint8_t*&, uint8_t* const&) const {
    return false;
}

bool LITERAL::get_char(const uint8_t*&, const uint8_t* const&, char& output) const {
    output = _char;
    return false;
}

BITSTREAM::~BITSTREAM() {
    for (DIGIT* digit : _digits) {
        delete digit;
    }
    _digits.clear();
}

bool BITSTREAM::put_bits(int, uint8_t*&, uint8_t* const&) const {
    return true;
}

bool BITSTREAM::get_char(const uint8_t*&, const uint8_t* const&, char&) const {
    return true;
}

void BITSTREAM::add_digit(DIGIT* digit) {
    _digits.push_back(digit);
}

// Empty text returns true and leaves the range untouched. Otherwise the result is true when the
// text ran out of usable characters or the range filled up, and false when every digit was placed
// with room to spare.
bool BITSTREAM::from_text(const char* text, uint8_t*& current, uint8_t* const& last) {
    if (*text == '\0') {
        return true;
    }
    // The text is read from its end: its rightmost digit is the least significant.
    std::size_t unread = std::strlen(text);
    bool stopped = false;
    bool rangeFull = false;
    for (const DIGIT* digit : _digits) {
        if (digit == nullptr) {
            continue;
        }
        int value = -1;
        // Characters the digit does not accept are passed over, so separators in the text take up
        // no bits.
        while (value < 0 && unread > 0) {
            --unread;
            value = digit->char_value(text[unread]);
        }
        if (value < 0) {
            stopped = true;
            break;
        }
        if (digit->put_bits(value, current, last)) {
            stopped = true;
            rangeFull = true;
            break;
        }
    }
    // Clears the positions above the text's digits. With the range full, current already stands on
    // last, and filling would overwrite the bit just written there.
    if (!rangeFull) {
        while (!put_bit(false, current, last)) {
        }
    }
    return stopped;
}

unsigned BITSTREAM::to_text(const uint8_t*& current, const uint8_t* const& last, char* buffer,
                            unsigned bufferSize) {
    assert(bufferSize >= 1);
    if (bufferSize == 0) {
        return 0;
    }
    unsigned n = 0;
    bool rangeEnd = false;
    for (const DIGIT* digit : _digits) {
        // One place is kept for the NUL: a bufferSize of 5 yields at most 4 characters. Once the
        // range has ended, remaining entries are dropped, literals included.
        if (rangeEnd || n >= bufferSize - 1) {
            break;
        }
        if (digit == nullptr) {
            continue;
        }
        rangeEnd = digit->get_char(current, last, buffer[n]);
        ++n;
    }
    buffer[n] = '\0';
    // The first digit read the least significant bits; the text shows them last.
    for (unsigned j = 0; j < n / 2; ++j) {
        std::swap(buffer[j], buffer[n - 1 - j]);
    }
    return n;
}

// One digit is made for each valid character. "1F" with 'h' over eight positions writes 1, 1, 1, 1
// for the F, then 1, 0, 0, 0; a longer range is cleared beyond that, and a shorter one loses the
// high bits.
void text_to_bits(const char* text, char fmt, uint8_t* first, uint8_t* last) {
    BITSTREAM stream;
    assert(fmt == 'h' || fmt == 'b');
    for (const char* p = text; *p != '\0'; ++p) {
        if (fmt == 'h' && hex_value(*p) >= 0) {
            add_new_digit(stream, std::make_unique<HEXDIGIT>());
        } else if (fmt == 'b' && bin_value(*p) >= 0) {
            add_new_digit(stream, std::make_unique<BINDIGIT>());
        }
    }
    stream.from_text(text, first, last);
}

void bits_to_text(const uint8_t* first, const uint8_t* last, char* buffer, unsigned bufferSize,
                  const char* fmt) {
    BITSTREAM stream;
    assert(bufferSize >= ::strlen(fmt));
    // The first format character takes the bits at first and ends up rightmost. With "b-h", the
    // bits 1, 0, 1, 1, 0 give '1', '-' and '6', shown as "6-1".
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p == 'h') {
            add_new_digit(stream, std::make_unique<HEXDIGIT>());
        } else if (*p == 'b') {
            add_new_digit(stream, std::make_unique<BINDIGIT>());
        } else {
            add_new_digit(stream, std::make_unique<LITERAL>(*p));
        }
    }
    if (bufferSize != 0) {
        const unsigned n = stream.to_text(first, last, buffer, bufferSize);
        buffer[n] = '\0';
    }
}

void bits_to_hex(const uint8_t* first, const uint8_t* last, char* buffer, unsigned bufferSize) {
    BITSTREAM stream;
    const std::size_t distance =
        static_cast<std::size_t>(first <= last ? last - first : first - last);
    // The distance is one less than the number of positions, so 8 positions give 7 / 4 + 1 = 2
    // digits and 9 give 3.
    std::size_t count = distance / 4 + 1;
    if (count > bufferSize) {
        count = bufferSize;
    }
    for (std::size_t i = 0; i < count; ++i) {
        add_new_digit(stream, std::make_unique<HEXDIGIT>());
    }
    if (bufferSize != 0) {
        // When the buffer is too small, the high digits are lost: eight positions with a
        // bufferSize of 2 show just the low digit.
        const unsigned n = stream.to_text(first, last, buffer, bufferSize);
        buffer[n] = '\0';
    }
}
