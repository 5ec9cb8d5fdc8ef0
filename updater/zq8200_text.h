// Texts of the ZQ-8200 tests: the announced lengths and the rate box.
#pragma once

#include <cstdint>
#include <string>

// Reads text as a whole unsigned number in base 10 or 16: optional white space, an optional plus
// sign, then at least one digit and nothing else; no minus sign, no "0x" prefix. A value beyond 32
// bits is not a number (a 64-bit conversion would otherwise be cut down to a wrong, possibly empty,
// length).
bool ParseWholeUnsigned32(const std::string& text, int base, std::uint32_t& value);

// The rate box text: "%lu bytes took %lums - rate %fMB/s." (a time of 0 counts as 1 ms).
std::string RateText(std::uint32_t transferred, std::uint32_t ms);
