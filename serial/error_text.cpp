// System error texts and the decoded error state of the port.
#include <cstring>

#include "serial/serial_driver.h"
#include "serial_state.h"

// The system allocates the buffer and stores its address in text, hence the cast of a pointer to
// the pointer and the LocalFree at the end. Inserts are ignored because no arguments are passed
// for them. The code is the thread's last error, so this must run before another system call
// replaces it.
int SysErrorText() {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length != 0 && text != nullptr) {
        // Passed as an argument, not as the format, because a system text may itself hold percent
        // signs.
        SetComMsg("%s", text);
    } else {
        ComMsg[0] = '\0';
    }
    LocalFree(text);
    ComStatus = 1;
    return 0;
}

namespace {

struct FlagText {
    DWORD flag;
    const char* text;
};

// Error flags in the alphabetical order of their names.
constexpr FlagText kErrorTexts[] = {
    {CE_BREAK, "Break detected. "},
    {CE_DNS, "A parallel device is not selected. "},
    {CE_FRAME, "Framing error. "},
    {CE_IOE, "I/O error. "},
    {CE_MODE, "Invalid mode/handle. "},
    {CE_OOP, "Out of paper. "},
    {CE_OVERRUN, "Overrun - characters lost. "},
    {CE_PTO, "Parallel time-out. "},
    {CE_RXOVER, "Input buffer overflow - characters lost. "},
    {CE_RXPARITY, "Receive parity fault. "},
    {CE_TXFULL, "Transmit buffer full - unable to transmit character. "},
};

// Errors that make the port unusable rather than losing a character.
constexpr DWORD kFatalErrors = CE_MODE | CE_DNS | CE_IOE | CE_PTO;

// The bound leaves room for the NUL: with 500 characters held, 512 - 500 - 1 lets 11 more in and
// the rest is cut.
void Append(const char* text) {
    std::strncat(ComMsg, text, sizeof ComMsg - std::strlen(ComMsg) - 1);
}

}  // namespace

// ClearCommError also resets the error flags, so the next call no longer sees the errors reported
// here. ComStatus is left alone unless that call fails.
int CommErrorText() {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(ComHandle, &errors, &stat)) {
        return SysErrorText();
    }
    ComMsg[0] = '\0';
    for (const FlagText& entry : kErrorTexts) {
        if ((errors & entry.flag) != 0) {
            Append(entry.text);
        }
    }
    const struct {
        bool set;
        const char* text;
    } holds[] = {
        {stat.fCtsHold != 0, "Tx waiting for CTS. "},
        {stat.fDsrHold != 0, "Tx waiting for DSR. "},
        {stat.fRlsdHold != 0, "Tx waiting for RLSD. "},
        {stat.fXoffHold != 0, "Tx suspended by XOFF."},
        {stat.fXoffSent != 0, "XOFF has been sent and Tx suspended. "},
        {stat.fEof != 0, "EOF has been received. "},
        {stat.fTxim != 0, "Tx has been overruled. "},
    };
    for (const auto& hold : holds) {
        if (hold.set) {
            Append(hold.text);
        }
    }
    // A framing error alone gives 1; an I/O error, alone or with others, gives 0.
    return (errors & kFatalErrors) == 0 ? 1 : 0;
}
