// The stop-and-wait protocol of the older testers: every step is answered with 0x00.
// The driver's declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "serial/serial_driver.h"

#include <cstdio>

#include "image_source.h"
#include "tester_line.h"
#include "tester_port.h"
#include "update_dialog.h"

namespace {
constexpr std::uint8_t kAcknowledged = 0x00;
// Progress is drawn every 148 bytes (not every 128 as in the other runs).
constexpr std::uint32_t kProgressEvery = 148;

bool Acknowledged(int response) {
    return (response & 0xFF) == kAcknowledged;
}
}  // namespace

TransferResult UpdateDialog::RunByteAckTransfer() {
    TransferResult result = BeginRun(*this);
    if (result != kTransferSuccess) {
        return result;
    }
    result = SendStartCommand();
    if (result == kTransferSuccess) {
        result = SendDataBytes();
    }
    if (result == kTransferSuccess) {
        result = SendEndCommand();
    }
    ClosePortAndSource();
    return result;
}

TransferResult UpdateDialog::SendCommandFrame(const std::uint8_t* frame) {
    // The first byte travels with its own parity: the port is opened again around it.
    ReleaseCOM();
    if (!OpenTesterLine(*this, RunFrameParity())) {
        return kTransferComPortFailed;
    }
    SendByte(frame[0]);
    ReleaseCOM();
    if (!OpenTesterLine(*this, RunPortParity())) {
        return kTransferComPortFailed;
    }
    // A frame ends with the first byte that equals the sum of all bytes before it.
    std::uint8_t sum = frame[0];
    for (std::size_t i = 1;; ++i) {
        SendByte(frame[i]);
        if (frame[i] == sum) {
            break;
        }
        sum = static_cast<std::uint8_t>(sum + frame[i]);
    }
    return kTransferSuccess;
}

TransferResult UpdateDialog::SendStartCommand() {
    const std::uint8_t command = RunCommandByte();
    const std::uint8_t frame[] = {command, 0x01, static_cast<std::uint8_t>(command + 0x01)};
    const TransferResult result = SendCommandFrame(frame);
    if (result != kTransferSuccess) {
        return result;
    }
    if (!Acknowledged(WaitResponse())) {
        return kTransferTimeout;
    }
    if (RunSendsLengthText()) {
        char text[24];
        std::snprintf(text, sizeof text, "%li", static_cast<long>(m_total));
        for (const char* p = text; *p != '\0'; ++p) {
            TxChar(static_cast<unsigned char>(*p));
        }
        TxChar(0x00);
        if (!Acknowledged(WaitResponse())) {
            return kTransferTimeout;
        }
    }
    return kTransferSuccess;
}

TransferResult UpdateDialog::SendDataBytes() {
    m_transferred = 0;
    while (m_transferred < m_total) {
        const int byte = m_source->ReadByte();
        if (byte < 0) {
            // The image ended before its total (it shrank during the run), or its file changed
            // since the run opened it: what is missing is no byte of the image, and a tester
            // given anything in its place is not upgraded.
            return kTransferFileNotFound;
        }
        SendByte(static_cast<std::uint8_t>(byte));
        if (!Acknowledged(WaitResponse())) {
            return kTransferError;
        }
        ++m_transferred;
        if (m_transferred % kProgressEvery == 0) {
            ShowProgressPoint(*this);
        }
    }
    // Asked once more before the end frame tells the tester it has the image: the file may
    // have changed after its last read, and what was sent may then be part of two images.
    if (!m_source->StillAsOpened()) {
        return kTransferFileNotFound;
    }
    ShowFinalCounts(*this);
    return kTransferSuccess;
}

TransferResult UpdateDialog::SendEndCommand() {
    const std::uint8_t command = RunCommandByte();
    const std::uint8_t frame[] = {command, 0x02, static_cast<std::uint8_t>(command + 0x02)};
    const TransferResult result = SendCommandFrame(frame);
    if (result != kTransferSuccess) {
        return result;
    }
    return Acknowledged(WaitResponse()) ? kTransferSuccess : kTransferTimeout;
}
