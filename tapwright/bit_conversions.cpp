/*
 * Spreads an integer over bit bytes and gathers it again, in either bit order for a half-open span
 * or a vector, and in either direction for a range with both ends included.
 */
#include "tapwright/bit_conversions.h"

#include <cstddef>

namespace {

// Shifting a 32-bit value by 32 or more is undefined, and int_to_range asks for such indexes on
// longer ranges; they read as 0.
uint8_t bit(uint32_t value, std::size_t index) {
    return index < 32 ? static_cast<uint8_t>((value >> index) & 1u) : 0;
}

}  // namespace

void int_to_bits(uint8_t* first, uint8_t* last, uint32_t value, bool lsbFirst) {
    // A last that does not lie after first leaves no position to write.
    const std::ptrdiff_t span = last > first ? last - first : 0;
    const std::size_t n = span < 32 ? static_cast<std::size_t>(span) : 32;
    for (std::size_t j = 0; j < n; ++j) {
        // For value 6 and n = 3 this writes 0, 1, 1 with lsbFirst and 1, 1, 0 without.
        first[j] = lsbFirst ? bit(value, j) : bit(value, n - 1 - j);
    }
}

uint32_t bits_to_int(const BIT_BYTES& bits, bool lsbFirst) {
    uint32_t value = 0;
    const std::size_t n = bits.size() < 32 ? bits.size() : 32;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t byte = lsbFirst ? bits[i] : bits[bits.size() - 1 - i];
        if (byte == 1) {
            value |= 1u << i;
        }
    }
    return value;
}

uint32_t range_to_int(const uint8_t* first, const uint8_t* last) {
    const std::ptrdiff_t step = first <= last ? 1 : -1;
    uint32_t value = 0;
    std::size_t k = 0;
    for (const uint8_t* p = first; k < 32; p += step, ++k) {
        if (*p == 1) {
            value |= 1u << k;
        }
        // Tested after the byte is used, so last counts and equal ends give one bit.
        if (p == last) {
            break;
        }
    }
    return value;
}

void int_to_range(uint32_t value, uint8_t* first, uint8_t* last) {
    const std::ptrdiff_t step = first <= last ? 1 : -1;
    for (std::size_t k = 0;; first += step, ++k) {
        *first = bit(value, k);
        if (first == last) {
            return;
        }
    }
}
