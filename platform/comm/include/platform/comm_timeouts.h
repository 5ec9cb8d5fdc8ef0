// The COMMTIMEOUTS rules, kept apart from any device so that the real port and the
// simulated one wait alike.
#pragma once

#include <cstdint>

#include "platform/comm_api.h"

namespace platform {

// Tells a read how much longer it may wait for the next byte.
class ReadTimer {
public:
    static constexpr int64_t kForever = -1;

    ReadTimer(const COMMTIMEOUTS& timeouts, uint32_t requested, uint64_t start_ms);
    // Milliseconds still allowed at `now_ms` after `got` bytes, the last of them at
    // `last_byte_ms`: kForever, 0 (return now), or a positive wait.
    int64_t remaining(uint64_t now_ms, uint32_t got, uint64_t last_byte_ms) const;

private:
    bool immediate_ = false;        // return at once with what is there
    bool first_byte_ends_ = false;  // return as soon as anything has arrived
    bool has_total_ = false;
    uint64_t total_deadline_ = 0;
    uint64_t interval_ = 0;  // 0: no interval limit
};

// A read whose device is gone (hung up, unplugged) fails, and callers that poll one byte at a
// time cannot tell that from silence: a one-byte read therefore fails only once the time that
// silence would have taken has passed, so such a loop keeps its pace instead of spinning. A
// block read fails at once (waiting out 100 ms per byte asked for would freeze its caller), as
// does a read without any time-out. Milliseconds the failing read still waits at `now_ms`.
uint64_t gone_device_delay(const ReadTimer& timer, uint32_t requested, uint64_t now_ms);

// Milliseconds a write of `count` bytes may take, or ReadTimer::kForever.
int64_t write_time_limit(const COMMTIMEOUTS& timeouts, uint32_t count);

}  // namespace platform
