// The port, source and byte operations that every protocol run shares.
// The driver's declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "serial/serial_driver.h"

#include <wx/combobox.h>

#include "tester_line.h"
#include "tester_port.h"
#include "update_dialog.h"

namespace {
constexpr std::uint32_t kLineBaud = 115200;
constexpr std::uint8_t kLineDataBits = 8;
constexpr StopCode kOneStopBit = 1;
// Each RxChar waits at most the driver's one-byte time-out (250 ms).
constexpr int kResponseReads = 10;
}  // namespace

int OpenTesterLine(const UpdateDialog& dialog, int parity) {
    // Read each time the port is opened; the chooser is disabled for the length of a run.
    const int port = dialog.m_portCombo->GetSelection() + 1;
    return OpenCOM(port, kLineBaud, kLineDataBits, kOneStopBit, parity);
}

TransferResult UpdateDialog::OpenTesterPort() {
    if (!OpenTesterLine(*this, RunPortParity())) {
        return kTransferComPortFailed;
    }
    DTROn();
    RTSOn();
    return kTransferSuccess;
}

TransferResult UpdateDialog::OpenSource() {
    if (m_source == nullptr || !m_source->Open()) {
        return kTransferFileNotFound;
    }
    ShowToTransfer(m_total);
    return kTransferSuccess;
}

TransferResult BeginRun(UpdateDialog& dialog) {
    dialog.EnableControls(true);
    TransferResult result = dialog.OpenTesterPort();
    if (result == kTransferSuccess) {
        result = dialog.OpenSource();
    }
    if (result != kTransferSuccess) {
        dialog.ClosePortAndSource();
    }
    return result;
}

void UpdateDialog::ClosePortAndSource() {
    if (m_source != nullptr) {
        m_source->Close();
    }
    ReleaseCOM();
    EnableControls(false);
}

std::uint16_t UpdateDialog::SendByte(std::uint8_t byte) {
    return TxChar(byte);
}

int UpdateDialog::WaitResponse() {
    for (int i = 0; i < kResponseReads; ++i) {
        const int c = RxChar();
        if (c >= 0) {
            return c;
        }
    }
    return -1;
}
