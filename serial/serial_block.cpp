// Block writes and reads in one system call each.
#include <algorithm>

#include "serial/serial_driver.h"
#include "serial_state.h"

uint16_t TxBlock(const void* buffer, uint16_t count) {
    DWORD written = 0;
    if (WriteFile(ComHandle, buffer, count, &written, nullptr) && written == count) {
        return 0;
    }
    SysErrorText();
    CommErrorText();
    return 0xFFFF;
}

namespace {
// The result is a signed 16-bit count: never read more than it can report.
DWORD Reportable(uint16_t count) {
    return std::min<DWORD>(count, 0x7FFF);
}
}  // namespace

int16_t RxBlock(void* buffer, uint16_t count) {
    DWORD got = 0;
    if (!ReadFile(ComHandle, buffer, Reportable(count), &got, nullptr)) {
        return 0;
    }
    return static_cast<int16_t>(got);
}

int16_t RxBlockWithin(void* buffer, uint16_t count, uint32_t firstByteMs) {
    const DWORD wanted = Reportable(count);
    if (wanted == 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // The first byte: one read bounded as a whole (a constant of 0 would mean no bound at all).
    COMMTIMEOUTS timeouts = kPortTimeouts;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = std::max<DWORD>(firstByteMs, 1);
    SetCommTimeouts(ComHandle, &timeouts);
    DWORD got = 0;
    if (ReadFile(ComHandle, out, 1, &got, nullptr) && got == 1) {
        // The rest: reads that return as soon as bytes have come, or when none came for a byte's
        // time-out, so the block ends that long after its last byte, as RxBlock's does.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = kByteTimeoutMs;
        SetCommTimeouts(ComHandle, &timeouts);
        DWORD more = 0;
        while (got < wanted && ReadFile(ComHandle, out + got, wanted - got, &more, nullptr) &&
               more > 0) {
            got += more;
        }
    } else {
        got = 0;
    }
    timeouts = kPortTimeouts;
    SetCommTimeouts(ComHandle, &timeouts);
    return static_cast<int16_t>(got);
}
