/*
 * Turns COMMTIMEOUTS settings into millisecond limits for reads and writes. The ReadTimer
 * constructor sorts the settings once into immediate, first-byte or general; remaining() then
 * works out how long a read may still wait. Callers pass in the times, as no clock is read here.
 * Zero means stop now, kForever no limit.
 */
#include "platform/comm_timeouts.h"

#include <algorithm>

namespace platform {

ReadTimer::ReadTimer(const COMMTIMEOUTS& t, uint32_t requested, uint64_t start_ms) {
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0) {
        immediate_ = true;
        return;
    }
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != MAXDWORD) {
        first_byte_ends_ = true;
        has_total_ = true;
        total_deadline_ = start_ms + t.ReadTotalTimeoutConstant;
        return;
    }
    if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
        has_total_ = true;
        // Widened to 64 bits before multiplying, so the product cannot wrap: 10 ms per byte for 20
        // bytes plus 100 ms ends at start + 300.
        total_deadline_ = start_ms +
                          static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * requested +
                          t.ReadTotalTimeoutConstant;
    }
    interval_ = t.ReadIntervalTimeout;
}

int64_t ReadTimer::remaining(uint64_t now_ms, uint32_t got, uint64_t last_byte_ms) const {
    if (immediate_ || (first_byte_ends_ && got > 0)) {
        return 0;
    }
    bool limited = false;
    uint64_t deadline = 0;
    if (has_total_) {
        limited = true;
        deadline = total_deadline_;
    }
    // The gap limit applies only once a byte has arrived, and the nearer deadline wins: total
    // 1300, last byte 1000 and interval 50 give 1050, so 30 ms remain at 1020.
    if (interval_ != 0 && got > 0) {
        const uint64_t gap_end = last_byte_ms + interval_;
        deadline = limited ? std::min(deadline, gap_end) : gap_end;
        limited = true;
    }
    if (!limited) {
        return kForever;
    }
    return deadline > now_ms ? static_cast<int64_t>(deadline - now_ms) : 0;
}

uint64_t gone_device_delay(const ReadTimer& timer, uint32_t requested, uint64_t now_ms) {
    if (requested != 1) {
        return 0;
    }
    // A one-byte read that failed has received nothing: only the total time-out counts.
    const int64_t remaining = timer.remaining(now_ms, 0, 0);
    return remaining == ReadTimer::kForever ? 0 : static_cast<uint64_t>(remaining);
}

int64_t write_time_limit(const COMMTIMEOUTS& t, uint32_t count) {
    if (t.WriteTotalTimeoutMultiplier == 0 && t.WriteTotalTimeoutConstant == 0) {
        return ReadTimer::kForever;
    }
    return static_cast<int64_t>(static_cast<uint64_t>(t.WriteTotalTimeoutMultiplier) * count +
                                t.WriteTotalTimeoutConstant);
}

}  // namespace platform
