// Block writes and reads in one system call each.
#include <algorithm>

#include "serial/serial_driver.h"

uint16_t TxBlock(const void* buffer, uint16_t count) {
    DWORD written = 0;
    if (WriteFile(ComHandle, buffer, count, &written, nullptr) && written == count) {
        return 0;
    }
    SysErrorText();
    CommErrorText();
    return 0xFFFF;
}

int16_t RxBlock(void* buffer, uint16_t count) {
    // The result is a signed 16-bit count: never read more than it can report.
    const DWORD wanted = std::min<DWORD>(count, 0x7FFF);
    DWORD got = 0;
    if (!ReadFile(ComHandle, buffer, wanted, &got, nullptr)) {
        return 0;
    }
    return static_cast<int16_t>(got);
}
