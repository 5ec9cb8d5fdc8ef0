// The serial driver library: one port at a time, free functions over file-level state.
// Operations report through their result, ComStatus and ComMsg; they print nothing.
#pragma once

#include <cstdint>

#include "platform/comm_api.h"

// Parity argument of OpenCOM, as a 16550 line-control parity field; only the low 8 bits
// count: 1 odd, 3 even, 5 mark, 7 space, anything else none.
typedef int32_t ParityCode;
// Stop-bits argument of OpenCOM; only the low 8 bits count: 2 two, 5 one and a half,
// anything else one.
typedef int32_t StopCode;

// ---- State ----
extern HANDLE ComHandle;           // the open port, INVALID_HANDLE_VALUE when none
extern uint8_t ComPortNum;         // low 8 bits of the last OpenCOM port number
extern int32_t ComStatus;          // last status code
extern char ComMsg[512];           // last message text, NUL-terminated
extern uint8_t LineState;          // modem lines as the last CtrlLines call saw them
extern const char DriverBanner[];  // "BRIX Serial Driver v2.1"

// ---- Port, characters, errors ----
int OpenCOM(int port, uint32_t baud, uint8_t dataBits, StopCode stop, ParityCode parity);
int ReleaseCOM();
int FlushRxBuf();
uint16_t TxChar(int c);  // 0 sent, 0xFFFF not
int RxChar();            // 0..255, or -1 when none arrived
uint16_t TxBufFree();    // room in the transmit queue, 0 on failure
int SysErrorText();      // always 0
int CommErrorText();

// ---- Lines and status ----
namespace CtrlLineBits {
constexpr uint8_t DCD = 0x80;
constexpr uint8_t RI = 0x40;
constexpr uint8_t DSR = 0x20;
constexpr uint8_t CTS = 0x10;
constexpr uint8_t DCD_CHANGED = 0x08;
constexpr uint8_t RI_CHANGED = 0x04;
constexpr uint8_t DSR_CHANGED = 0x02;
constexpr uint8_t CTS_CHANGED = 0x01;
}  // namespace CtrlLineBits

namespace RxStatusBits {
constexpr uint8_t TIMEOUT = 0x80;
constexpr uint8_t UNUSED = 0x40;
constexpr uint8_t CTRL = 0x20;
constexpr uint8_t BREAK = 0x10;
constexpr uint8_t FRAME = 0x08;
constexpr uint8_t PARITY = 0x04;
constexpr uint8_t OVERRUN = 0x02;
constexpr uint8_t BUFFULL = 0x01;
}  // namespace RxStatusBits

int BreakOn();
int BreakOff();
int DTROn();
int DTROff();
int RTSOn();
int RTSOff();
uint8_t IsCTS();
uint8_t IsDSR();
uint8_t IsRI();
uint8_t IsDCD();
uint8_t CtrlLines();
uint8_t RxStatus();
int ConfigCOM();

// ---- Block transfer (only the serial_block target carries these) ----
uint16_t TxBlock(const void* buffer, uint16_t count);  // 0 all written, 0xFFFF not
int16_t RxBlock(void* buffer, uint16_t count);         // bytes received, 0 when none
// A block read whose wait for its first byte is bounded by firstByteMs instead of the 100 ms per
// byte asked for: it ends with the count, 100 ms after its last byte, or firstByteMs after it
// began when nothing came. Bytes received, 0 when none arrived or the read failed.
int16_t RxBlockWithin(void* buffer, uint16_t count, uint32_t firstByteMs);
