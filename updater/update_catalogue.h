// The fixed catalogue of update types: one row per kind of image the updater can send.
#pragma once

#include <cstdint>

// Row number of the catalogue, 0 to 20.
using UpdateType = std::int32_t;

constexpr UpdateType kUpdateTypeCount = 21;
// Row 19 sends "srec.0" but is an RSN-520 in every other respect.
constexpr UpdateType kUnknownRsnType = 19;
// Selected when no image file is present; never listed, never available.
constexpr UpdateType kTesterType = 20;
// The two ZQ-8200 rows receive data instead of sending an image.
constexpr UpdateType kUploadTestType = 17;
constexpr UpdateType kDeviceReadTestType = 18;

enum class TransferProtocol : std::uint8_t {
    ByteAcknowledged,            // start frame, bytes one by one, end frame
    ByteAcknowledgedWithLength,  // as above, the start frame followed by the decimal length
    XmodemCrc,
    UploadTest,
    DeviceReadTest,
};

// Parity in UART line-control encoding: the values of the serial driver's ParityCode.
enum LineParity : std::uint8_t {
    kParityNone = 0,
    kParityOdd = 1,
    kParityEven = 3,
    kParityMark = 5,
    kParitySpace = 7,
};

// Windows-1252 texts, indexed by row.
extern const char* const UpdateTypeNames[kUpdateTypeCount];
extern const char* const UpdateTypeFiles[kUpdateTypeCount];
// First byte of the byte-acknowledged command frames; meaningful for rows 0, 1, 2 and 19 only.
extern const std::uint8_t UpdateTypeCodes[kUpdateTypeCount];
extern const TransferProtocol UpdateTypeProtocols[kUpdateTypeCount];
// Parity the port is opened with, and the parity of the first byte of each command frame.
extern const LineParity UpdateTypePortParity[kUpdateTypeCount];
extern const LineParity UpdateTypeFrameParity[kUpdateTypeCount];

// The row whose title, protocol, parities and command byte a row uses (19 stands for 0).
UpdateType DecisionType(UpdateType row);

// Availability flags, set by the start-up scan; false outside 0..20.
bool IsUpdateTypeAvailable(UpdateType row);
void SetUpdateTypeAvailable(UpdateType row);
// Back to the state at program start (all false); lets a scan be repeated.
void ClearUpdateTypeAvailable();
