/*
 * Holds the catalogue as parallel tables indexed by row number, plus an array of run-time flags
 * for the image files found. A run takes its file from the selected row but its protocol from the
 * row DecisionType returns, so row 19 keeps its own file and borrows the rest. The constant tables
 * are indexed without a range check here, while the flag functions check theirs. A new row needs
 * an entry at the same position in each table: a forgotten one still compiles, shifts later rows
 * and leaves the last entry zero or null.
 */
#include "update_catalogue.h"

const char* const UpdateTypeNames[kUpdateTypeCount] = {
    "RSN-520",
    "PLK-310",
    "ZQ-6300 Application",
    "ZQ-7100 Boot",
    "ZQ-7100 Re-programmer",
    "ZQ-7100 Xilinx: EPROMs",
    "ZQ-7100 Xilinx: CF",
    "ZQ-7100 Xilinx: Felbor",
    "ZQ-7100 Xilinx: Marvost",
    "ZQ-7100 Configuration",
    "ZQ-7100 Configuration (+Agent)",
    "ZQ-7100 Configuration (+Lookup)",
    "ZQ-7100 Configuration (+Agent+Lookup)",
    "ZQ-7100 Agent",
    "ZQ-7100 Universal Serial Link",
    "ZQ-7100 Application",
    "ZQ-7100 Upgrade",
    "ZQ-8200 32MB Upload Test",
    "ZQ-8200 32MB Dummy Device",
    "Unknown Vantrel Product (RSN-520)",
    "Tester",
};

const char* const UpdateTypeFiles[kUpdateTypeCount] = {
    "RSN520.bin",   "PLK310.bin",   "ZQ6300.bin",     "ZQ7BOOT.bin",     "ZQ7REPRO.bin",
    "ZQ7FPGA1.bin", "ZQ7FPGA2.bin", "ZQ7FPGA3.bin",   "ZQ7FPGA4.bin",    "ZQ7CFG.bin",
    "ZQ7CFGA.bin",  "ZQ7CFGL.bin",  "ZQ7CFGAL.bin",   "ZQ7AGENT.bin",    "ZQ7SERLK.bin",
    "ZQ7APP.bin",   "ZQ7UPG.bin",   "ZQ8200Test.bin", "ZQ8200Dummy.bin", "srec.0",
    "NoFile.bin",  // never opened: row 20 sends row 19's file
};

const std::uint8_t UpdateTypeCodes[kUpdateTypeCount] = {
    0x80, 0x80, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0,
};

namespace {
constexpr TransferProtocol kAck = TransferProtocol::ByteAcknowledged;
constexpr TransferProtocol kAckLen = TransferProtocol::ByteAcknowledgedWithLength;
constexpr TransferProtocol kXmodem = TransferProtocol::XmodemCrc;
}  // namespace

// Rows 17 and 18 have test protocols of their own. Row 20 uses XMODEM although it sends the same
// file as row 19, which goes byte-acknowledged.
const TransferProtocol UpdateTypeProtocols[kUpdateTypeCount] = {
    kAckLen,
    kAck,
    kAck,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    kXmodem,
    TransferProtocol::UploadTest,
    TransferProtocol::DeviceReadTest,
    kAckLen,
    kXmodem,
};

const LineParity UpdateTypePortParity[kUpdateTypeCount] = {
    kParityEven, kParitySpace, kParityEven, kParityNone, kParityNone, kParityNone, kParityNone,
    kParityNone, kParityNone,  kParityNone, kParityNone, kParityNone, kParityNone, kParityNone,
    kParityNone, kParityNone,  kParityNone, kParityNone, kParityNone, kParityEven, kParityNone,
};

// Differs from the port parity in rows 1 and 2 only: mark against space, and odd against even.
const LineParity UpdateTypeFrameParity[kUpdateTypeCount] = {
    kParityEven, kParityMark, kParityOdd,  kParityNone, kParityNone, kParityNone, kParityNone,
    kParityNone, kParityNone, kParityNone, kParityNone, kParityNone, kParityNone, kParityNone,
    kParityNone, kParityNone, kParityNone, kParityNone, kParityNone, kParityEven, kParityNone,
};

namespace {
// Which image files the start-up scan found; all false until it runs.
bool UpdateTypeAvailable[kUpdateTypeCount] = {};

bool IsRow(UpdateType row) {
    return row >= 0 && row < kUpdateTypeCount;
}
}  // namespace

// Row 20 and out-of-range values come back unchanged, so the result is a valid index only if the
// argument was one.
UpdateType DecisionType(UpdateType row) {
    return row == kUnknownRsnType ? 0 : row;
}

bool IsUpdateTypeAvailable(UpdateType row) {
    return IsRow(row) && UpdateTypeAvailable[row];
}

// A row outside the catalogue is ignored.
void SetUpdateTypeAvailable(UpdateType row) {
    if (IsRow(row)) {
        UpdateTypeAvailable[row] = true;
    }
}

void ClearUpdateTypeAvailable() {
    for (bool& flag : UpdateTypeAvailable) {
        flag = false;
    }
}
