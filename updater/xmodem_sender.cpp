// XMODEM-CRC: 128-byte blocks with a CRC-16, each acknowledged, closed by EOT.
// The driver's declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "serial/serial_driver.h"

#include <algorithm>

#include "crc16.h"
#include "image_source.h"
#include "platform/tick_count.h"
#include "tester_line.h"
#include "tester_port.h"
#include "update_dialog.h"

namespace {
constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCrcRequest = 'C';
constexpr std::uint8_t kPadding = 0x1A;
constexpr std::uint16_t kBlockSize = 128;
constexpr int kBlockAttempts = 3;
constexpr int kEotAttempts = 3;
constexpr std::uint32_t kCrcRequestLimitMs = 30000;
constexpr std::uint32_t kBlockAckLimitMs = 3000;
constexpr std::uint32_t kEotAckLimitMs = 5000;
}  // namespace

TransferResult UpdateDialog::RunXmodemTransfer() {
    TransferResult result = BeginRun(*this);
    if (result != kTransferSuccess) {
        return result;
    }
    result = WaitForCrcRequest();
    if (result == kTransferSuccess) {
        result = SendXmodemBlocks();
    }
    if (result == kTransferSuccess) {
        result = SendXmodemEot();
    }
    ClosePortAndSource();
    return result;
}

TransferResult UpdateDialog::WaitForByte(std::uint8_t expected, std::uint32_t limitMs) {
    // Unsigned difference: a wrap of the tick counter does no harm.
    const std::uint32_t start = GetTickCount();
    while (GetTickCount() - start < limitMs) {
        const int response = WaitResponse() & 0xFF;
        if (response == expected) {
            return kTransferSuccess;
        }
        if (response == kNak) {
            return kTransferRetriesExhausted;
        }
    }
    return kTransferTimeout;
}

TransferResult UpdateDialog::WaitForCrcRequest() {
    return WaitForByte(kCrcRequest, kCrcRequestLimitMs);
}

TransferResult UpdateDialog::SendXmodemBlocks() {
    m_transferred = 0;
    std::uint8_t number = 1;
    // 64 bits: the padded fill may pass 2^32 for a total just below it.
    std::uint64_t fill = 0;
    std::uint8_t block[kBlockSize];
    while (fill < m_total) {
        for (std::uint8_t& byte : block) {
            if (fill < m_total) {
                const int read = m_source->ReadByte();
                if (read < 0) {
                    // The image ended before its total (it shrank during the run), or its file
                    // changed since the run opened it: the block is not sent, as no byte but
                    // the image's goes out before the padding.
                    return kTransferFileNotFound;
                }
                byte = static_cast<std::uint8_t>(read);
            } else {
                byte = kPadding;
            }
            ++fill;
        }
        std::uint16_t crc;
        Crc16Init(crc);
        Crc16Update(crc, block, kBlockSize);
        Crc16Finish(crc);
        bool accepted = false;
        for (int attempt = 0; attempt < kBlockAttempts && !accepted; ++attempt) {
            TxChar(kSoh);
            TxChar(number);
            TxChar(0xFF - number);
            TxBlock(block, kBlockSize);
            TxChar(crc >> 8);
            TxChar(crc & 0xFF);
            // A NAK or a time-out uses the attempt up; the same block goes again.
            accepted = WaitForByte(kAck, kBlockAckLimitMs) == kTransferSuccess;
        }
        if (!accepted) {
            return kTransferError;
        }
        m_transferred = static_cast<std::uint32_t>(std::min<std::uint64_t>(fill, m_total));
        ShowProgressPoint(*this);
        ++number;
    }
    // Asked once more before EOT tells the tester it has the image: the file may have changed
    // after its last read, and what was sent may then be part of two images.
    if (!m_source->StillAsOpened()) {
        return kTransferFileNotFound;
    }
    ShowFinalCounts(*this);
    return kTransferSuccess;
}

TransferResult UpdateDialog::SendXmodemEot() {
    for (int attempt = 0; attempt < kEotAttempts; ++attempt) {
        SendByte(kEot);
        if (WaitForByte(kAck, kEotAckLimitMs) == kTransferSuccess) {
            return kTransferSuccess;
        }
    }
    return kTransferTimeout;
}
