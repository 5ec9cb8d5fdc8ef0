// The two ZQ-8200 rate tests: the tester sends a marker-framed, length-announced block of data.
// The driver's declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "serial/serial_driver.h"

#include <wx/string.h>

#include <algorithm>
#include <vector>

#include "image_source.h"
#include "legacy_text.h"
#include "platform/tick_count.h"
#include "tester_line.h"
#include "tester_port.h"
#include "update_dialog.h"
#include "zq8200_text.h"

namespace {
// The limit of every read of a marker, a header or a line, and of a window read's wait for its
// first byte.
constexpr std::uint32_t kReadLimitMs = 1000;
constexpr std::uint32_t kWindowSize = 8192;
constexpr std::uint32_t kWindowLimitMs = 200;
constexpr std::uint32_t kProgressEvery = 128;

bool TimeLeft(std::uint32_t start) {
    return GetTickCount() - start < kReadLimitMs;
}

// Looks for the marker in what arrives within the time limit; noise before it is skipped.
bool SearchMarker(const std::string& marker, std::string& text) {
    text.clear();
    const std::uint32_t start = GetTickCount();
    for (;;) {
        const int c = RxChar();
        if (c > 0) {
            text.push_back(static_cast<char>(c));
            if (text.size() > marker.size()) {
                text.erase(0, text.size() - marker.size());
            }
        }
        if (text == marker) {
            return true;
        }
        if (!TimeLeft(start)) {
            return false;
        }
    }
}

struct ReceiveTimes {
    std::uint32_t t0 = 0;
    std::uint32_t t1 = 0;
};

// Receives the announced data in 8192-byte windows; the device read writes each window.
TransferResult ReceiveWindows(UpdateDialog& dialog, bool writeToSource, ReceiveTimes& times) {
    std::vector<std::uint8_t> window(kWindowSize);
    times.t0 = GetTickCount();
    for (;;) {
        std::uint32_t fill = 0;
        const std::uint32_t windowStart = GetTickCount();
        for (;;) {
            // Never ask for more than is still announced: the bytes after the data (end marker,
            // trailer) must stay on the line for the steps that read them.
            const std::uint64_t announced =
                static_cast<std::uint64_t>(dialog.m_total) - dialog.m_transferred - fill;
            const std::uint32_t wanted =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(kWindowSize - fill, announced));
            // One read: the driver's block read, which ends with the count or 100 ms after its
            // last byte, but waits at most kReadLimitMs for its first one (a block read that gets
            // nothing waits 100 ms per byte asked for: 13.7 minutes for a window).
            if (wanted > 0) {
                const std::int16_t got = RxBlockWithin(
                    window.data() + fill, static_cast<std::uint16_t>(wanted), kReadLimitMs);
                fill += got > 0 ? static_cast<std::uint32_t>(got) : 0;
            }
            if (fill >= kWindowSize ||
                static_cast<std::uint64_t>(dialog.m_transferred) + fill >= dialog.m_total ||
                GetTickCount() - windowStart >= kWindowLimitMs) {
                break;
            }
        }
        if (writeToSource && !dialog.m_source->WriteBlock(window.data(), fill)) {
            dialog.ClosePortAndSource();
            return kTransferFileNotFound;
        }
        dialog.m_transferred += fill;
        if (dialog.m_transferred % kProgressEvery == 0) {
            ShowProgressPoint(dialog);
        }
        if (fill != kWindowSize || dialog.m_transferred >= dialog.m_total) {
            break;
        }
    }
    times.t1 = GetTickCount();
    if (dialog.m_transferred < dialog.m_total) {
        dialog.ClosePortAndSource();
        return kTransferShortData;
    }
    return kTransferSuccess;
}

void ShowRate(UpdateDialog& dialog, const ReceiveTimes& times) {
    if (dialog.m_transferred == 0) {
        return;
    }
    ShowInformation(dialog, RateText(dialog.m_transferred, times.t1 - times.t0), RunTitle());
}

// Opens port and destination and clears the counts; a non-zero result ends the run.
TransferResult BeginTest(UpdateDialog& dialog) {
    dialog.m_transferred = 0;
    return BeginRun(dialog);
}

TransferResult Fail(UpdateDialog& dialog, TransferResult result) {
    dialog.ClosePortAndSource();
    return result;
}

void SendText(const char* text, std::uint16_t count) {
    TxBlock(text, count);
}
}  // namespace

bool UpdateDialog::ReadChars(std::string& text, std::size_t n) {
    text.clear();
    const std::uint32_t start = GetTickCount();
    while (text.size() < n) {
        if (!TimeLeft(start)) {
            return false;
        }
        const int c = RxChar();
        if (c >= 0) {
            text.push_back(static_cast<char>(c));
        }
    }
    return true;
}

bool UpdateDialog::ReadLine(std::string& text, char terminator, char alsoTerminator) {
    text.clear();
    const std::uint32_t start = GetTickCount();
    for (;;) {
        int c = RxChar();
        if (c >= 0) {
            if (c == static_cast<unsigned char>(alsoTerminator)) {
                c = static_cast<unsigned char>(terminator);
            }
            if (c == static_cast<unsigned char>(terminator)) {
                return true;
            }
            text.push_back(static_cast<char>(c));
        }
        if (!TimeLeft(start)) {
            return false;
        }
    }
}

TransferResult UpdateDialog::RunUploadTest() {
    TransferResult result = BeginTest(*this);
    if (result != kTransferSuccess) {
        return result;
    }
    TxChar('5');
    std::string text;
    if (!SearchMarker("Transmission starts:", text)) {
        return Fail(*this, kTransferNotSynchronised);
    }
    text.clear();
    bool colon = false;
    const std::uint32_t start = GetTickCount();
    do {
        const int c = RxChar();
        if (c == ':') {
            colon = true;
            break;
        }
        if (c > 0) {
            text.push_back(static_cast<char>(c));
        }
    } while (TimeLeft(start));
    std::uint32_t length = 0;
    if (!colon || !ParseWholeUnsigned32(text, 10, length)) {
        return Fail(*this, kTransferBadStart);
    }
    m_source->SetLength(length);
    ComputeTotal();
    ReceiveTimes times;
    result = ReceiveWindows(*this, false, times);
    if (result != kTransferSuccess) {
        return result;
    }
    // The end marker must follow the data at once: it is read, not searched for.
    static const std::string kEndMarker = "Transmission ends:";
    text.clear();
    const std::uint32_t endStart = GetTickCount();
    do {
        const int c = RxChar();
        if (c > 0) {
            text.push_back(static_cast<char>(c));
        }
    } while (text.size() < kEndMarker.size() && TimeLeft(endStart));
    if (text != kEndMarker) {
        return Fail(*this, kTransferBadFinish);
    }
    ClosePortAndSource();
    ShowFinalCounts(*this);
    ShowRate(*this, times);
    return kTransferSuccess;
}

TransferResult UpdateDialog::RunDeviceReadTest() {
    TransferResult result = BeginTest(*this);
    if (result != kTransferSuccess) {
        return result;
    }
    std::string text;
    SendText(":DBG:DUMMY ON,55,2000000\n", 25);
    ReadLine(text);
    SendText(":DEV:SEL?\n", 10);
    ReadLine(text);
    ShowInformation(*this, FromWindows1252(text.c_str()), ":DEV:SEL Response");
    SendText(":DEV:READ?\n", 11);
    if (!SearchMarker(":DEV:DATA ", text)) {
        return Fail(*this, kTransferNotSynchronised);
    }
    std::uint32_t length = 0;
    bool header =
        ReadChars(text, 1) && text == "#" && ReadChars(text, 1) && text[0] >= '0' && text[0] <= '9';
    if (header) {
        const int digits = text[0] - '0';
        if (digits > 0) {
            header = ReadChars(text, static_cast<std::size_t>(digits)) &&
                     ParseWholeUnsigned32(text, 10, length);
        } else {
            std::uint32_t hexDigits = 0;
            header = ReadChars(text, 2) && ParseWholeUnsigned32(text, 16, hexDigits) &&
                     ReadChars(text, hexDigits) && ParseWholeUnsigned32(text, 16, length);
        }
    }
    if (!header) {
        return Fail(*this, kTransferBadStart);
    }
    m_source->SetLength(length);
    ComputeTotal();
    ReceiveTimes times;
    result = ReceiveWindows(*this, true, times);
    if (result != kTransferSuccess) {
        return result;
    }
    if (!ReadChars(text, 1)) {
        return Fail(*this, kTransferBadFinish);
    }
    if (text == ",") {
        ReadLine(text);
        ShowInformation(*this, FromWindows1252(("Reading device returned: " + text).c_str()),
                        "ZQ-8200 Read Complete");
    } else if (text != "\n") {
        return Fail(*this, kTransferBadFinish);
    }
    ClosePortAndSource();
    ShowFinalCounts(*this);
    ShowRate(*this, times);
    return kTransferSuccess;
}
