// Line control and status: break, DTR and RTS; the modem-line reads; the control-line and
// receive-status bytes; the port configuration dialog.
#include <cstdio>

#include "serial/serial_driver.h"
#include "serial_state.h"

namespace {

int SwitchLine(DWORD function, int32_t status, const char* failure) {
    if (!EscapeCommFunction(ComHandle, function)) {
        return ReportFailure(status, failure);
    }
    ComStatus = 0;
    return 1;
}

uint8_t ReadModemLine(DWORD bit, int32_t status) {
    DWORD modem = 0;
    if (!GetCommModemStatus(ComHandle, &modem)) {
        // A failed read looks like a line that is off; only the status tells them apart.
        ReportFailure(status, "GetCommModemStatus failed with error %d.");
        return 0;
    }
    ComStatus = 0;
    return (modem & bit) ? 1 : 0;
}

constexpr int32_t kConfigStatus = 20;

}  // namespace

int BreakOn() {
    return SwitchLine(SETBREAK, 10, "BreakOn failed with error %d.");
}
int BreakOff() {
    return SwitchLine(CLRBREAK, 11, "BreakOff failed with error %d.");
}
int DTROn() {
    return SwitchLine(SETDTR, 12, "DTROn failed with error %d.");
}
int DTROff() {
    return SwitchLine(CLRDTR, 13, "DTROff failed with error %d.");
}
int RTSOn() {
    return SwitchLine(SETRTS, 14, "RTSOn failed with error %d.");
}
int RTSOff() {
    return SwitchLine(CLRRTS, 15, "RTSOff failed with error %d.");
}

uint8_t IsCTS() {
    return ReadModemLine(MS_CTS_ON, 16);
}
uint8_t IsDSR() {
    return ReadModemLine(MS_DSR_ON, 17);
}
uint8_t IsRI() {
    return ReadModemLine(MS_RING_ON, 18);
}
uint8_t IsDCD() {
    return ReadModemLine(MS_RLSD_ON, 19);
}

uint8_t CtrlLines() {
    // Four separate reads in this order, so that ComStatus ends as that of the CTS read.
    uint8_t state = 0;
    if (IsDCD())
        state |= CtrlLineBits::DCD;
    if (IsRI())
        state |= CtrlLineBits::RI;
    if (IsDSR())
        state |= CtrlLineBits::DSR;
    if (IsCTS())
        state |= CtrlLineBits::CTS;
    const auto changes = static_cast<uint8_t>((state ^ LineState) >> 4);
    LineState = state;
    return static_cast<uint8_t>(state | changes);
}

uint8_t RxStatus() {
    // Looks without consuming: a change stays pending for the next CtrlLines call.
    const uint8_t remembered = LineState;
    if (CtrlLines() & 0x0F) {
        LineState = remembered;
        return RxStatusBits::CTRL;
    }
    return 0;
}

int ConfigCOM() {
    char name[16];
    std::snprintf(name, sizeof name, "COM%u:", static_cast<unsigned>(ComPortNum));
    COMMCONFIG config{};
    config.dwSize = sizeof config;
    DWORD size = sizeof config;
    if (!GetCommConfig(ComHandle, &config, &size) || size < sizeof config) {
        return ReportFailure(kConfigStatus, "GetCommConfig failed with error %d.");
    }
    if (!CommConfigDialogA(name, nullptr, &config)) {
        return ReportFailure(kConfigStatus, "CommConfigDialog failed with error %d.");
    }
    if (!SetCommConfig(ComHandle, &config, sizeof config)) {
        return ReportFailure(kConfigStatus, "SetCommConfig failed with error %d.");
    }
    ComStatus = 0;
    return 1;
}
