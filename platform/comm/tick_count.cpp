/*
 * Answers GetTickCount() from a replaceable source, or from the monotonic clock while none is set.
 */
#include "platform/tick_count.h"

#include <time.h>

#include <mutex>
#include <utility>

namespace {

std::mutex source_mutex;
std::function<uint32_t()> tick_source;

uint32_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps to 0 after 4294967295 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t GetTickCount() {
    std::function<uint32_t()> source;
    {
        std::lock_guard<std::mutex> lock(source_mutex);
        // Copied so that the source runs unlocked and may itself call set_tick_source().
        source = tick_source;
    }
    return source ? source() : monotonic_ms();
}

namespace platform {

void set_tick_source(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> lock(source_mutex);
    tick_source = std::move(source);
}

}  // namespace platform
