// Every run opens the port first and the file second: a port that cannot be opened gives 4
// before the file is looked at, a missing image or destination gives 3, and the port is
// released either way.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include "run_fixture.h"

namespace {

struct OpeningCase {
    UpdateType row;
    int portIndex;  // 0: COM1, the simulated port; 254: COM255, mapped to nothing
    TransferResult result;
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
    *os << "row " << c.row << " port index " << c.portIndex;
}

class RunOpenings : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(RunOpenings, PortFirstThenFile) {
    const OpeningCase& c = GetParam();
    ScratchFolder folder;  // no image, no destination
    BoxRecorder boxes;
    auto line = kit_test::SimSerialDevice::attach("COM1");
    auto dialog = MakeDialog(c.row, c.portIndex);
    MakeSource(*dialog);
    TransferResult result;
    if (c.row == kUploadTestType) {
        result = dialog->RunUploadTest();
    } else if (c.row == kDeviceReadTestType) {
        result = dialog->RunDeviceReadTest();
    } else if (c.row == 0) {
        result = dialog->RunByteAckTransfer();
    } else {
        result = dialog->RunXmodemTransfer();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(line->open_count(), c.portIndex == 0 ? 1 : 0);
    EXPECT_FALSE(line->is_open());
    EXPECT_TRUE(line->written_bytes().empty());
    EXPECT_TRUE(boxes.boxes().empty());
    line->detach();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunOpenings,
    ::testing::Values(OpeningCase{0, 254, kTransferComPortFailed},
                      OpeningCase{15, 254, kTransferComPortFailed},
                      OpeningCase{kUploadTestType, 254, kTransferComPortFailed},
                      OpeningCase{kDeviceReadTestType, 254, kTransferComPortFailed},
                      OpeningCase{15, 0, kTransferFileNotFound},
                      OpeningCase{kUploadTestType, 0, kTransferFileNotFound},
                      OpeningCase{kDeviceReadTestType, 0, kTransferFileNotFound}));

}  // namespace
