// Runs over a pseudo-terminal against the simulated tester playing on its master side: large
// windowed receives, a noisy line, and a tester that vanishes in the middle of a run.
#include <wx/button.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "pty_port.h"
#include "pty_tester.h"
#include "run_fixture.h"
#include "zq8200_text.h"

namespace {

// A tester on a pty whose slave is linked as COM9, pumped by a thread for the test's length.
class PtyTesterLine {
public:
    explicit PtyTesterLine(testersim::Tester& tester, testersim::PumpOptions options = {})
        : pty_(testersim::OpenPty(kit_test::PtyPort::comport_dir() + "/COM9")) {
        thread_ = std::thread([this, &tester, options] {
            testersim::PumpTester(pty_.master, tester, options, stop_);
        });
    }
    ~PtyTesterLine() {
        stop_ = true;
        thread_.join();
        close(pty_.master);  // already closed when the tester vanished; harmless then
    }

private:
    testersim::Pty pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr int kCom9 = 8;

TEST(PtyLine, A32MiBUploadIsReceivedInFullWindowsWithItsRate) {
    ScratchFolder folder;
    folder.Write("ZQ8200Test.bin", {});
    BoxRecorder boxes;
    testersim::UploadTester::Options options;
    options.dataCount = 33554432;
    options.lengthText = "33554432";
    testersim::UploadTester tester(options);
    PtyTesterLine line(tester);
    auto dialog = MakeDialog(kUploadTestType, kCom9);
    MakeSource(*dialog);
    ASSERT_EQ(dialog->RunUploadTest(), kTransferSuccess);
    EXPECT_EQ(dialog->m_transferred, 33554432u);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const std::string& message = boxes.boxes()[0].message;
    const std::string prefix = "33554432 bytes took ";
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    const auto ms = std::strtoul(message.c_str() + prefix.size(), nullptr, 10);
    EXPECT_EQ(message, RateText(33554432, static_cast<std::uint32_t>(ms)));
    EXPECT_EQ(boxes.boxes()[0].caption, "ZQ-8200 32MB Upload Test Update");
}

// The last window asks only for the bytes still announced, so the marker or trailer that
// follows the data is not swallowed into it.
TEST(PtyLine, LengthsThatAreNotWholeWindowsSucceedInBothTests) {
    for (std::uint64_t length :
         {std::uint64_t{1}, std::uint64_t{8191}, std::uint64_t{8193}, std::uint64_t{100000}}) {
        ScratchFolder folder;
        folder.Write("ZQ8200Test.bin", {});
        folder.Write("ZQ8200Dummy.bin", {});
        BoxRecorder boxes;
        {
            testersim::UploadTester::Options options;
            options.dataCount = length;
            options.lengthText = std::to_string(length);
            testersim::UploadTester tester(options);
            PtyTesterLine line(tester);
            auto dialog = MakeDialog(kUploadTestType, kCom9);
            MakeSource(*dialog);
            EXPECT_EQ(dialog->RunUploadTest(), kTransferSuccess) << length;
        }
        {
            testersim::DeviceReadTester::Options options;
            options.dataCount = length;
            options.header = testersim::DecimalHeader(length);
            testersim::DeviceReadTester tester(options);
            PtyTesterLine line(tester);
            auto dialog = MakeDialog(kDeviceReadTestType, kCom9);
            MakeSource(*dialog);
            EXPECT_EQ(dialog->RunDeviceReadTest(), kTransferSuccess) << length;
            EXPECT_EQ(folder.Read("ZQ8200Dummy.bin"), Image(length));
        }
    }
}

// A block read of the rest of a window waits 100 ms per byte asked for when nothing comes; after
// a short read the receive asks for one byte, so a tester that falls silent costs a fraction of
// a second, not minutes.
TEST(PtyLine, ATesterFallingSilentEndsTheReceiveAtOnceWithShortData) {
    ScratchFolder folder;
    folder.Write("ZQ8200Test.bin", {});
    testersim::UploadTester::Options options;
    options.lengthText = "20000";
    options.dataCount = 9000;
    testersim::UploadTester tester(options);
    PtyTesterLine line(tester);
    auto dialog = MakeDialog(kUploadTestType, kCom9);
    MakeSource(*dialog);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog->RunUploadTest(), kTransferShortData);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(dialog->m_transferred, 9000u + 18u);  // the end marker came as data
}

TEST(PtyLine, XmodemCompletesOnALineWithTenPercentNaksAndStrayBytes) {
    ScratchFolder folder;
    folder.Write("ZQ7APP.bin", Image(200 * 128 + 17));
    testersim::XmodemReceiver::Options options;
    options.nakRate = 0.1;
    options.noiseRate = 0.1;
    options.seed = 7;
    options.cIntervalMs = 100;
    testersim::XmodemReceiver receiver(options);
    {
        PtyTesterLine line(receiver);
        auto dialog = MakeDialog(15, kCom9);
        MakeSource(*dialog);
        ASSERT_EQ(dialog->RunXmodemTransfer(), kTransferSuccess);
    }
    EXPECT_GT(receiver.Naks(), 5u);
    std::vector<std::uint8_t> expected = Image(200 * 128 + 17);
    expected.resize(201 * 128, 0x1A);
    EXPECT_EQ(receiver.Data(), expected);
}

struct VanishCase {
    const char* what;
    UpdateType row;
    long long vanishAfterSent;  // bytes the tester sends before its line goes dead
    TransferResult result;
};

void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.what;
}

std::unique_ptr<testersim::Tester> FreshTester(UpdateType row) {
    if (row == kUploadTestType) {
        testersim::UploadTester::Options options;
        options.dataCount = 1 << 20;
        options.lengthText = std::to_string(1 << 20);
        return std::make_unique<testersim::UploadTester>(options);
    }
    if (row == 0) {
        return std::make_unique<testersim::ByteAckTester>();
    }
    testersim::XmodemReceiver::Options options;
    options.cIntervalMs = 100;
    return std::make_unique<testersim::XmodemReceiver>(options);
}

TransferResult RunRow(UpdateDialog& dialog, UpdateType row) {
    if (row == kUploadTestType) {
        return dialog.RunUploadTest();
    }
    return row == 0 ? dialog.RunByteAckTransfer() : dialog.RunXmodemTransfer();
}

class TesterVanishes : public ::testing::TestWithParam<VanishCase> {};

TEST_P(TesterVanishes, TheRunFailsInTimeAndTheNextAttemptWorks) {
    const VanishCase& c = GetParam();
    ScratchFolder folder;
    BoxRecorder boxes;
    folder.Write("ZQ7APP.bin", Image(100 * 128));
    folder.Write("RSN520.bin", Image(3000));
    folder.Write("ZQ8200Test.bin", {});
    auto dialog = MakeDialog(c.row, kCom9);
    {
        auto tester = FreshTester(c.row);
        testersim::PumpOptions options;
        options.vanishAfterSent = c.vanishAfterSent;
        PtyTesterLine line(*tester, options);
        MakeSource(*dialog);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunRow(*dialog, c.row), c.result);
        // Three block attempts of at most 3 s each, each wait overrunning by one response wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        dialog->ResetTransfer();
        EXPECT_TRUE(dialog->m_updateButton->IsEnabled());
    }
    auto tester = FreshTester(c.row);
    PtyTesterLine line(*tester);
    MakeSource(*dialog);
    EXPECT_EQ(RunRow(*dialog, c.row), kTransferSuccess);
    EXPECT_TRUE(tester->Finished());
}

INSTANTIATE_TEST_SUITE_P(MidTransfer, TesterVanishes,
                         ::testing::Values(VanishCase{"byte-acknowledged", 0, 1000, kTransferError},
                                           VanishCase{"XMODEM-CRC", 15, 20, kTransferError},
                                           VanishCase{"upload", kUploadTestType, 300000,
                                                      kTransferShortData}));

}  // namespace
