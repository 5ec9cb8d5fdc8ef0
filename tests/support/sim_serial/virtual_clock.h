// A millisecond clock that moves only when told to; installed, it is what GetTickCount
// reads, so waits measured with the tick counter pass instantly in tests.
#pragma once

#include <atomic>
#include <cstdint>

namespace kit_test {

class VirtualClock {
public:
    explicit VirtualClock(uint64_t start_ms = 0) : now_(start_ms) {}
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    uint64_t now() const { return now_.load(); }
    void advance(uint64_t ms) { now_ += ms; }
    void set(uint64_t ms) { now_ = ms; }

    // GetTickCount returns the low 32 bits of now() until uninstall() or destruction.
    void install();
    void uninstall();

private:
    std::atomic<uint64_t> now_;
    bool installed_ = false;
};

}  // namespace kit_test
