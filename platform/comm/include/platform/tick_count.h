// The system's millisecond tick counter.
#pragma once

#include <cstdint>
#include <functional>

// Milliseconds of CLOCK_MONOTONIC as an unsigned 32-bit count that wraps (about 49.7 days).
uint32_t GetTickCount();

namespace platform {

// Replaces the clock behind GetTickCount, e.g. by a virtual clock that a simulated device
// advances instead of sleeping. An empty function restores CLOCK_MONOTONIC.
void set_tick_source(std::function<uint32_t()> source);

}  // namespace platform
