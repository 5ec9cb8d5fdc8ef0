// Opening, closing and character I/O of the one port the library serves.
#include "serial/serial_driver.h"

#include <cstdarg>
#include <cstdio>

#include "serial_state.h"

HANDLE ComHandle = INVALID_HANDLE_VALUE;
uint8_t ComPortNum = 0;
int32_t ComStatus = 0;
char ComMsg[512] = "";
// Starting from 0 makes the first CtrlLines call report a line that is already on as changed: CTS
// on gives 0x10 | 0x01.
uint8_t LineState = 0;
const char DriverBanner[] = "BRIX Serial Driver v2.1";

void SetComMsg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(ComMsg, sizeof ComMsg, format, args);
    va_end(args);
}

int ReportFailure(int32_t status, const char* format) {
    // Read before formatting, since a later call may replace the thread's last error.
    const DWORD error = GetLastError();
    SetComMsg(format, static_cast<int>(error));
    ComStatus = status;
    return 0;
}

// The result is 1 on success and 0 on failure, where ComStatus 2, 3 or 4 tells the failing step:
// opening the port, reading its settings or writing them.
int OpenCOM(int port, uint32_t baud, uint8_t dataBits, StopCode stop, ParityCode parity) {
    ComPortNum = static_cast<uint8_t>(port);
    char path[32];
    // The device prefix is needed for COM10 and above, which CreateFileA does not find by the bare
    // name.
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", static_cast<unsigned>(ComPortNum));

    ComHandle =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (ComHandle == INVALID_HANDLE_VALUE) {
        SetComMsg("Error opening %s", path);
        ComStatus = 2;
        return 0;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the port's current settings so that the DCB fields not set below keep their
    // values.
    if (!GetCommState(ComHandle, &dcb)) {
        return ReportFailure(3, "GetCommState failed with error %d.");
    }
    dcb.BaudRate = baud;
    dcb.ByteSize = dataBits;
    switch (static_cast<uint8_t>(parity)) {
        case 1:
            dcb.Parity = ODDPARITY;
            break;
        case 3:
            dcb.Parity = EVENPARITY;
            break;
        case 5:
            dcb.Parity = MARKPARITY;
            break;
        case 7:
            dcb.Parity = SPACEPARITY;
            break;
        default:
            dcb.Parity = NOPARITY;
            break;
    }
    switch (static_cast<uint8_t>(stop)) {
        case 5:
            dcb.StopBits = ONE5STOPBITS;
            break;
        case 2:
            dcb.StopBits = TWOSTOPBITS;
            break;
        default:
            dcb.StopBits = ONESTOPBIT;
            break;
    }
    // Binary, no parity check, no flow control, DTR and RTS raised while open.
    dcb.Flags = (dcb.Flags & 0xFFFF9091u) | 0x1091u;
    if (!SetCommState(ComHandle, &dcb)) {
        return ReportFailure(4, "SetCommState failed with error %d.");
    }

    ComStatus = 0;
    COMMTIMEOUTS timeouts = kPortTimeouts;
    SetCommTimeouts(ComHandle, &timeouts);
    FlushRxBuf();

    // Comes after FlushRxBuf, which puts its own text in ComMsg.
    SetComMsg("Serial port COM%u: successfully reconfigured.", static_cast<unsigned>(ComPortNum));
    ComStatus = 0;
    return 1;
}

// With no port open this succeeds and leaves ComStatus and ComMsg as they were.
int ReleaseCOM() {
    if (ComHandle == INVALID_HANDLE_VALUE) {
        return 1;
    }
    if (!CloseHandle(ComHandle)) {
        return ReportFailure(5, "ReleaseCOM failed with error %d.");
    }
    SetComMsg("Serial port COM%u: successfully closed.", static_cast<unsigned>(ComPortNum));
    ComStatus = 0;
    ComHandle = INVALID_HANDLE_VALUE;
    return 1;
}

int FlushRxBuf() {
    if (ComHandle == INVALID_HANDLE_VALUE) {
        return 1;
    }
    if (!PurgeComm(ComHandle, PURGE_RXABORT | PURGE_RXCLEAR)) {
        return ReportFailure(7, "FlushRxBuf failed with error %d.");
    }
    SetComMsg("Serial port COM%u: Rx flushed OK.", static_cast<unsigned>(ComPortNum));
    ComStatus = 0;
    return 1;
}

uint16_t TxChar(int c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    DWORD written = 0;
    if (WriteFile(ComHandle, &byte, 1, &written, nullptr) && written >= 1) {
        return 0;
    }
    // The system text is taken first, because CommErrorText makes a system call that may replace
    // the last error. When that call succeeds, ComMsg ends up with the port's error state while
    // ComStatus stays 1.
    SysErrorText();
    CommErrorText();
    return 0xFFFF;
}

int RxChar() {
    uint8_t byte = 0;
    DWORD got = 0;
    // A time-out is a successful read of 0 bytes, so got decides. Under kPortTimeouts the wait is
    // at most 100 * 1 + 150 = 250 ms.
    if (ReadFile(ComHandle, &byte, 1, &got, nullptr) && got == 1) {
        return byte;
    }
    return -1;
}

// A result of 0 can mean a full queue or a failed query; ComStatus is 0 for the first and 9 for
// the second.
uint16_t TxBufFree() {
    COMMPROP properties{};
    if (!GetCommProperties(ComHandle, &properties)) {
        return static_cast<uint16_t>(ReportFailure(9, "GetCommProperties failed with error %d."));
    }
    const uint32_t room = properties.dwMaxTxQueue - properties.dwCurrentTxQueue;
    ComStatus = 0;
    // Clamped because a plain cast would wrap: 70000 would come out as 4464.
    return room > 0xFFFFu ? 0xFFFF : static_cast<uint16_t>(room);
}
