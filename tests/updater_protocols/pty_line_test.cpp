// Runs over a pseudo-terminal against the simulated tester playing on its master side: large
// windowed receives, a noisy line, and a tester that vanishes in the middle of a run; and a
// pseudo-terminal that another program holds.
#include <wx/button.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <thread>

#include "exclusive_holder.h"
#include "platform/tick_count.h"
#include "pty_port.h"
#include "pty_tester.h"
#include "run_fixture.h"

namespace {

constexpr int kCom9 = 8;

// On a real line the time is not known in advance: the box must give a time within the run's
// own and the rate of 32 MiB in that time. A stall of the tester thread ends a window short
// only when it lasts about a second, as each read waits that long for its first byte.
TEST(PtyLine, A32MiBUploadIsReceivedWithItsRate) {
    ScratchFolder folder;
    folder.Write("ZQ8200Test.bin", {});
    BoxRecorder boxes;
    testersim::UploadTester::Options options;
    options.dataCount = 33554432;
    options.lengthText = "33554432";
    testersim::UploadTester tester(options);
    PtyTesterPort line(9, tester);
    auto dialog = MakeDialog(kUploadTestType, kCom9);
    MakeSource(*dialog);
    const std::uint32_t start = GetTickCount();
    ASSERT_EQ(dialog->RunUploadTest(), kTransferSuccess);
    const std::uint32_t runMs = GetTickCount() - start;
    EXPECT_EQ(dialog->m_transferred, 33554432u);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const std::string& message = boxes.boxes()[0].message;
    unsigned long ms = 0;
    double rate = 0;
    char end = 0;
    ASSERT_EQ(std::sscanf(message.c_str(), "33554432 bytes took %lums - rate %lfMB/s%c", &ms, &rate,
                          &end),
              3)
        << message;
    EXPECT_EQ(end, '.');
    EXPECT_GE(ms, 1u);
    EXPECT_LE(ms, runMs);
    // 32 MiB in ms milliseconds, printed with six decimals.
    std::ostringstream expected;
    expected << "33554432 bytes took " << ms << "ms - rate " << std::fixed << std::setprecision(6)
             << 32000.0 / static_cast<double>(ms) << "MB/s.";
    EXPECT_EQ(message, expected.str());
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
            PtyTesterPort line(9, tester);
            auto dialog = MakeDialog(kUploadTestType, kCom9);
            MakeSource(*dialog);
            EXPECT_EQ(dialog->RunUploadTest(), kTransferSuccess) << length;
        }
        {
            testersim::DeviceReadTester::Options options;
            options.dataCount = length;
            options.header = testersim::DecimalHeader(length);
            testersim::DeviceReadTester tester(options);
            PtyTesterPort line(9, tester);
            auto dialog = MakeDialog(kDeviceReadTestType, kCom9);
            MakeSource(*dialog);
            EXPECT_EQ(dialog->RunDeviceReadTest(), kTransferSuccess) << length;
            EXPECT_EQ(folder.Read("ZQ8200Dummy.bin"), Image(length));
        }
    }
}

// ---- a tester that pauses or falls silent ----

// The bytes a tester sends before the data.
std::size_t BeforeData(UpdateType row, std::uint64_t count) {
    if (row == kUploadTestType) {
        return std::string("Transmission starts:").size() + std::to_string(count).size() + 1;
    }
    const testersim::DeviceReadTester::Options answers;
    return answers.dummyReply.size() + answers.selReply.size() + answers.marker.size() +
           testersim::DecimalHeader(count).size();
}

struct PauseCase {
    const char* what;
    UpdateType row;
    std::uint64_t count;
    std::vector<testersim::PumpOptions::Pause> pauses;  // afterSent counted from the data's start
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.what;
}

class TesterPauses : public ::testing::TestWithParam<PauseCase> {};

// Pauses of up to about a second are received in full: no read waits more than a second for its
// first byte, and a window goes on as long as its reads bring bytes within its first 200 ms.
TEST_P(TesterPauses, TheWholeDataIsReceived) {
    const PauseCase& c = GetParam();
    ScratchFolder folder;
    folder.Write("ZQ8200Test.bin", {});
    folder.Write("ZQ8200Dummy.bin", {});
    BoxRecorder boxes;
    testersim::PumpOptions pump;
    std::uint32_t paused = 0;
    for (testersim::PumpOptions::Pause pause : c.pauses) {
        pause.afterSent += static_cast<long long>(BeforeData(c.row, c.count));
        pump.pauses.push_back(pause);
        paused += pause.ms;
    }
    std::unique_ptr<testersim::Tester> tester;
    if (c.row == kUploadTestType) {
        testersim::UploadTester::Options options;
        options.dataCount = c.count;
        options.lengthText = std::to_string(c.count);
        tester = std::make_unique<testersim::UploadTester>(options);
    } else {
        testersim::DeviceReadTester::Options options;
        options.dataCount = c.count;
        options.header = testersim::DecimalHeader(c.count);
        tester = std::make_unique<testersim::DeviceReadTester>(options);
    }
    PtyTesterPort line(9, *tester, pump);
    auto dialog = MakeDialog(c.row, kCom9);
    MakeSource(*dialog);
    if (c.row == kUploadTestType) {
        ASSERT_EQ(dialog->RunUploadTest(), kTransferSuccess);
    } else {
        ASSERT_EQ(dialog->RunDeviceReadTest(), kTransferSuccess);
        EXPECT_EQ(folder.Read("ZQ8200Dummy.bin"), Image(c.count));
    }
    EXPECT_EQ(dialog->m_transferred, c.count);
    // The pauses fell inside the receive, whose time the rate box gives.
    unsigned long ms = 0;
    ASSERT_FALSE(boxes.boxes().empty());
    ASSERT_EQ(std::sscanf(boxes.boxes().back().message.c_str(), "%*u bytes took %lums", &ms), 1);
    EXPECT_GE(ms, paused / 2) << boxes.boxes().back().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TesterPauses,
    ::testing::Values(
        PauseCase{"upload starting 0.6 s late", kUploadTestType, 16384, {{0, 600}}},
        PauseCase{"device read starting 0.6 s late", kDeviceReadTestType, 16384, {{0, 600}}},
        PauseCase{"0.5 s at a window boundary", kUploadTestType, 16384, {{8192, 500}}},
        PauseCase{"0.4 s inside a window", kUploadTestType, 16384, {{100, 400}}}));

struct ShortCase {
    const char* what;
    std::uint64_t announced;
    std::uint64_t sent;
    std::string endMarker;
    std::vector<testersim::PumpOptions::Pause> pauses;  // afterSent counted from the data's start
    long long trickleAfter = -1;  // data bytes sent before the tester sends one every 150 ms
};

void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.what;
}

class ShortReceive : public ::testing::TestWithParam<ShortCase> {};

// Through the Update button: the run ends with the short-data box, about a second after the
// tester fell silent (a block read waiting for a whole window would take 13.7 minutes), or soon
// after it began to trickle.
TEST_P(ShortReceive, EndsWithTheShortDataBox) {
    const ShortCase& c = GetParam();
    ScratchFolder folder;
    folder.Write("ZQ8200Test.bin", {});
    testersim::UploadTester::Options options;
    options.lengthText = std::to_string(c.announced);
    options.dataCount = c.sent;
    options.endMarker = c.endMarker;
    testersim::UploadTester tester(options);
    testersim::PumpOptions pump;
    for (testersim::PumpOptions::Pause pause : c.pauses) {
        pause.afterSent += static_cast<long long>(BeforeData(kUploadTestType, c.announced));
        pump.pauses.push_back(pause);
    }
    if (c.trickleAfter >= 0) {
        pump.trickleAfterSent =
            c.trickleAfter + static_cast<long long>(BeforeData(kUploadTestType, c.announced));
        pump.trickleMs = 150;
    }
    PtyTesterPort line(9, tester, pump);
    auto dialog = MakeDialog(kUploadTestType, kCom9);
    BoxRecorder boxes;
    const std::uint32_t pressed = GetTickCount();
    wxCommandEvent press(wxEVT_BUTTON, ID_UPDATE);
    dialog->GetEventHandler()->ProcessEvent(press);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message.rfind("The transfer failed to provide the right amount", 0),
              0u)
        << boxes.boxes()[0].message;
    // A second of waiting and the line's own pace: only a receive that hangs takes 10 s.
    EXPECT_LT(boxes.boxes()[0].tick - pressed, 10000u);
    EXPECT_TRUE(dialog->m_updateButton->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortReceive,
    ::testing::Values(
        ShortCase{"silence after a full window", 16384, 8192, "", {}},
        // The end marker comes as data; then nothing.
        ShortCase{"silence inside a window", 20000, 9000, "Transmission ends:", {}},
        // Bytes keep coming, but a window that is 200 ms old with a short fill ends the receive.
        ShortCase{"a window ended by its 200 ms",
                  16384,
                  16384,
                  "Transmission ends:",
                  {{10, 150}, {20, 150}, {30, 150}, {40, 150}}},
        // 100 bytes, then 200 single bytes 150 ms apart (30 s): no read goes on over a gap of
        // more than 100 ms, so the window ends about a quarter second in.
        ShortCase{"single bytes 150 ms apart", 16384, 300, "", {}, 100}));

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
        PtyTesterPort line(9, receiver);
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
        PtyTesterPort line(9, *tester, options);
        MakeSource(*dialog);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunRow(*dialog, c.row), c.result);
        // At worst three block attempts of 3 s each, each wait overrunning by one response
        // wait: 16.5 s. Only a run that hangs (a block read waiting out 100 ms per byte: minutes)
        // takes a minute, loaded machine or not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        dialog->ResetTransfer();
        EXPECT_TRUE(dialog->m_updateButton->IsEnabled());
    }
    auto tester = FreshTester(c.row);
    PtyTesterPort line(9, *tester);
    MakeSource(*dialog);
    EXPECT_EQ(RunRow(*dialog, c.row), kTransferSuccess);
    EXPECT_TRUE(tester->Finished());
}

INSTANTIATE_TEST_SUITE_P(MidTransfer, TesterVanishes,
                         ::testing::Values(VanishCase{"byte-acknowledged", 0, 1000, kTransferError},
                                           VanishCase{"XMODEM-CRC", 15, 20, kTransferError},
                                           VanishCase{"upload", kUploadTestType, 300000,
                                                      kTransferShortData}));

// A port that another program holds in the terminal's exclusive mode (GNU screen sets it) is a
// port in use, for root too: the run shows the COM port box, sends nothing, and leaves the mode
// to its holder.
TEST(PtyLine, APortAnotherProgramHoldsExclusivelyGivesTheComPortBox) {
    ScratchFolder folder;
    folder.Write("RSN520.bin", Image(4));
    kit_test::PtyPort port(3);
    kit_test::ExclusiveHolder screen(port.slave_path());
    auto dialog = MakeDialog(0, 2);
    BoxRecorder boxes;
    wxCommandEvent press(wxEVT_BUTTON, ID_UPDATE);
    dialog->GetEventHandler()->ProcessEvent(press);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message.rfind("The COM port you chose failed to initialize.", 0), 0u)
        << boxes.boxes()[0].message;
    EXPECT_TRUE(port.receive(1, 300).empty());
    EXPECT_TRUE(kit_test::IsExclusive(port.slave_fd()));
}

}  // namespace
