// The port, source and byte operations that every protocol run shares.
#include "serial/serial_driver.h"
#include "tester_line.h"
#include "update_dialog.h"

namespace {
// Each RxChar waits at most the driver's one-byte time-out (250 ms).
constexpr int kResponseReads = 10;
}  // namespace

TransferResult UpdateDialog::OpenTesterPort() {
    if (!OpenTesterLine(*this, UpdateTypePortParity[RunRow()])) {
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
