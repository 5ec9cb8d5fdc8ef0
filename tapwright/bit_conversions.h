// Conversions between a 32-bit integer and bit bytes (one byte per bit, set only when it is 1).
#pragma once

#include <cstdint>

#include "tapwright/bit_bytes.h"

// Writes bits of value into [first, last), at most 32 positions: least significant bit first
// when lsbFirst, else the most significant of the covered low bits first.
void int_to_bits(uint8_t* first, uint8_t* last, uint32_t value, bool lsbFirst);

// Packs at most 32 bit bytes: the first 32 with the first as bit 0 when lsbFirst, else the last
// 32 with the last as bit 0.
uint32_t bits_to_int(const BIT_BYTES& bits, bool lsbFirst);

// A bit range has both ends included and runs backward when first lies after last; first holds
// bit 0. Only its first 32 positions carry bits.
uint32_t range_to_int(const uint8_t* first, const uint8_t* last);
void int_to_range(uint32_t value, uint8_t* first, uint8_t* last);
