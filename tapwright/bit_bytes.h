#pragma once

#include <cstdint>
#include <vector>

// One byte per bit: 1 stands for a set bit, any other value for a clear one.
typedef std::vector<uint8_t> BIT_BYTES;
