// The driver over a real pseudo-terminal: real termios, real time-outs, real bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "exclusive_holder.h"
#include "platform/config_dialog.h"
#include "platform/end_cleanup.h"
#include "platform/tick_count.h"
#include "pty_port.h"
#include "serial/serial_driver.h"
#include "substituted_rates.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class SerialOverPty : public testing::Test {
protected:
    void TearDown() override {
        platform::set_config_dialog(nullptr);
        ReleaseCOM();
    }

    // Waits until the port has `count` bytes in its receive queue.
    void AwaitInput(DWORD count) {
        const auto until = Clock::now() + std::chrono::seconds(30);
        DWORD errors = 0;
        COMSTAT stat{};
        while (ClearCommError(ComHandle, &errors, &stat) && stat.cbInQue < count &&
               Clock::now() < until) {
            usleep(1000);
        }
        ASSERT_EQ(stat.cbInQue, count);
    }

    kit_test::PtyPort pty_{1};
};

struct OpenCase {
    uint32_t baud;
    uint8_t data_bits;
    StopCode stop;
    bool two_stop_bits;
};

class OpenOverPty : public SerialOverPty, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOverPty, AppliesBaudAndStopBitsAsTermiosReadsThemBack) {
    const OpenCase& c = GetParam();
    ASSERT_EQ(OpenCOM(1, c.baud, c.data_bits, c.stop, 0), 1) << ComMsg;
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, "Serial port COM1: successfully reconfigured.");
    const kit_test::PtyLineSettings line = pty_.line_settings();
    EXPECT_EQ(line.baud, c.baud);
    EXPECT_EQ(line.two_stop_bits, c.two_stop_bits);
}

INSTANTIATE_TEST_SUITE_P(Lines, OpenOverPty,
                         testing::Values(OpenCase{115200, 8, 1, false},
                                         OpenCase{12345, 8, 2, true},  // not a standard rate
                                         OpenCase{300, 5, 5, true},    // 1.5 stop bits
                                         OpenCase{57600, 8, 3, false},
                                         OpenCase{9600, 7, 258, true}),
                         [](const auto& info) { return "line" + std::to_string(info.index); });

TEST_F(SerialOverPty, PortNumberCountsOnlyItsLow8Bits) {
    ASSERT_EQ(OpenCOM(257, 9600, 8, 1, 0), 1) << ComMsg;
    EXPECT_EQ(ComPortNum, 1);
    EXPECT_STREQ(ComMsg, "Serial port COM1: successfully reconfigured.");
    ASSERT_EQ(ReleaseCOM(), 1);
    EXPECT_STREQ(ComMsg, "Serial port COM1: successfully closed.");
    EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ComPortNum, 1);
}

struct MissingCase {
    int port;
    const char* text;
};

class MissingPort : public SerialOverPty, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingPort, FailsWithStatus2AndTheDevicePath) {
    ComStatus = 0;
    EXPECT_EQ(OpenCOM(GetParam().port, 9600, 8, 1, 0), 0);
    EXPECT_EQ(ComStatus, 2);
    EXPECT_STREQ(ComMsg, GetParam().text);
    EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
    // Nothing to release: nothing changes.
    EXPECT_EQ(ReleaseCOM(), 1);
    EXPECT_EQ(ComStatus, 2);
    EXPECT_STREQ(ComMsg, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Ports, MissingPort,
                         testing::Values(MissingCase{9, "Error opening \\\\.\\COM9"},
                                         MissingCase{0, "Error opening \\\\.\\COM0"},
                                         MissingCase{-1, "Error opening \\\\.\\COM255"}),
                         [](const auto& info) { return "port" + std::to_string(info.index); });

struct BadLineCase {
    uint32_t baud;
    uint8_t data_bits;
    StopCode stop;
};

class BadLine : public SerialOverPty, public testing::WithParamInterface<BadLineCase> {};

TEST_P(BadLine, FailsWithStatus4AndKeepsTheHandleForRelease) {
    const BadLineCase& c = GetParam();
    EXPECT_EQ(OpenCOM(1, c.baud, c.data_bits, c.stop, 0), 0);
    EXPECT_EQ(ComStatus, 4);
    EXPECT_STREQ(ComMsg, "SetCommState failed with error 22.");
    EXPECT_NE(ComHandle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(ReleaseCOM(), 1);
    EXPECT_STREQ(ComMsg, "Serial port COM1: successfully closed.");
    // The port was really released: it opens again.
    EXPECT_EQ(OpenCOM(1, 9600, 8, 1, 0), 1) << ComMsg;
}

INSTANTIATE_TEST_SUITE_P(Settings, BadLine,
                         testing::Values(BadLineCase{0, 8, 1}, BadLineCase{9600, 9, 1},
                                         BadLineCase{9600, 8, 5}),
                         [](const auto& info) { return "line" + std::to_string(info.index); });

// A driver that makes nothing above 1.5 MBd runs another rate in place of a faster one.
uint32_t KeepsThePreviousRate(uint32_t asked, uint32_t running) {
    return asked > 1500000 ? running : asked;
}
uint32_t RunsItsNearestLimit(uint32_t asked, uint32_t) {
    return std::min<uint32_t>(asked, 1500000);
}

TEST_F(SerialOverPty, ARateTheDriverDoesNotRunFailsTheOpenAndIsNeverClaimed) {
    kit_test::SubstitutedRates driver(KeepsThePreviousRate);
    ASSERT_EQ(OpenCOM(1, 57600, 8, 1, 0), 1) << ComMsg;
    ASSERT_EQ(ReleaseCOM(), 1);

    EXPECT_EQ(OpenCOM(1, 3000000, 8, 1, 0), 0);
    EXPECT_EQ(ComStatus, 4);
    EXPECT_STREQ(ComMsg, "SetCommState failed with error 22.");
    DCB dcb{};
    ASSERT_TRUE(GetCommState(ComHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 57600u);
    COMMCONFIG config{};
    DWORD size = sizeof config;
    ASSERT_TRUE(GetCommConfig(ComHandle, &config, &size));  // what the settings dialog shows
    EXPECT_EQ(config.dcb.BaudRate, 57600u);
    EXPECT_EQ(pty_.line_settings().baud, 57600u);
}

TEST_F(SerialOverPty, ARateTheDriverDoesNotRunFailsTheSettingsDialogsChange) {
    kit_test::SubstitutedRates driver(RunsItsNearestLimit);
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    platform::set_config_dialog([](const std::string&, COMMCONFIG& config) {
        config.dcb.BaudRate = 3000000;
        return 0u;
    });
    EXPECT_EQ(ConfigCOM(), 0);
    EXPECT_EQ(ComStatus, 20);
    EXPECT_STREQ(ComMsg, "SetCommConfig failed with error 22.");
    DCB dcb{};
    ASSERT_TRUE(GetCommState(ComHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(pty_.line_settings().baud, 115200u);
}

TEST_F(SerialOverPty, SecondOpenFromAnotherProcessFails) {
    ASSERT_EQ(OpenCOM(1, 9600, 8, 1, 0), 1) << ComMsg;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int opened = OpenCOM(1, 9600, 8, 1, 0);
        _exit(opened == 0 && ComStatus == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// GNU screen, for one, holds its port in the terminal's exclusive mode, which root's open
// passes: the open still fails as for a port in use, and the mode stays the holder's, through
// the release and the end-of-process work (the signal path's) alike.
TEST_F(SerialOverPty, PortAnotherProgramHoldsExclusivelyFailsTheOpenAndStaysHeld) {
    {
        kit_test::ExclusiveHolder screen(pty_.slave_path());
        EXPECT_EQ(OpenCOM(1, 9600, 8, 1, 0), 0);
        EXPECT_EQ(ComStatus, 2);
        EXPECT_STREQ(ComMsg, "Error opening \\\\.\\COM1");
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
        EXPECT_EQ(ReleaseCOM(), 1);
        platform::RunEndCleanups();
        EXPECT_TRUE(kit_test::IsExclusive(pty_.slave_fd()));
    }
    // Let go by its holder, the port opens; the mode the driver set is its own to clear.
    ASSERT_FALSE(kit_test::IsExclusive(pty_.slave_fd()));
    ASSERT_EQ(OpenCOM(1, 9600, 8, 1, 0), 1) << ComMsg;
    EXPECT_TRUE(kit_test::IsExclusive(pty_.slave_fd()));
    ASSERT_EQ(ReleaseCOM(), 1);
    EXPECT_FALSE(kit_test::IsExclusive(pty_.slave_fd()));
}

TEST_F(SerialOverPty, CharactersMakeTheRoundTrip) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    EXPECT_EQ(TxChar(0x141), 0);  // only the low 8 bits go out
    EXPECT_EQ(pty_.receive(1, 30000), std::vector<uint8_t>{0x41});
    pty_.send(std::vector<uint8_t>{0xFF, 0x00});
    EXPECT_EQ(RxChar(), 0xFF);
    EXPECT_EQ(RxChar(), 0x00);
    EXPECT_STREQ(ComMsg, "Serial port COM1: successfully reconfigured.");
}

TEST_F(SerialOverPty, RxCharWithNothingArrivingGivesUpAfterAbout250ms) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    const auto start = Clock::now();
    EXPECT_EQ(RxChar(), -1);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(249));
    // Only a read that its total time-out does not end comes near this.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST_F(SerialOverPty, RxBlockEndsAbout100msAfterABurst) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    std::vector<uint8_t> burst(300);
    for (size_t i = 0; i < burst.size(); ++i) {
        burst[i] = static_cast<uint8_t>(i * 7);
    }
    pty_.send(burst);
    std::vector<uint8_t> buffer(8192);
    const auto start = Clock::now();
    ASSERT_EQ(RxBlock(buffer.data(), 8192), 300);  // the total would be 819 s
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(std::equal(burst.begin(), burst.end(), buffer.begin()));
    EXPECT_GE(elapsed, milliseconds(80));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

TEST_F(SerialOverPty, RxBlockOfBytesAlreadyWaitingDoesNotWait) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    pty_.send(std::string(300, 'z'));
    AwaitInput(300);
    std::vector<uint8_t> buffer(300);
    const auto start = Clock::now();
    ASSERT_EQ(RxBlock(buffer.data(), 300), 300);
    // Half the 30 s total that a wrong wait would take; the exact "no wait at all" shows on
    // the virtual clock.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST_F(SerialOverPty, TxBlockWritesAllOrNothingCounted) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    EXPECT_EQ(TxBlock("unused", 0), 0);
    EXPECT_EQ(TxBlock(":DEV:SEL?\n", 10), 0);
    const std::vector<uint8_t> got = pty_.receive(10, 30000);
    EXPECT_EQ(std::string(got.begin(), got.end()), ":DEV:SEL?\n");
}

TEST_F(SerialOverPty, WriteToALineNobodyReadsEndsByTheWriteTimeout) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    // The pty takes some 64 KiB that the master does not read, then no more.
    int sent = 0;
    auto start = Clock::now();
    uint16_t result = 0;
    while (sent < (1 << 20)) {
        start = Clock::now();
        result = TxChar('w');
        if (result != 0) {
            break;
        }
        ++sent;
    }
    const auto elapsed = Clock::now() - start;
    ASSERT_EQ(result, 0xFFFF) << "the line never filled up";
    EXPECT_GT(sent, 4096);
    EXPECT_GE(elapsed, milliseconds(200));
    // Only a write that its time-out does not end comes near this.
    EXPECT_LT(elapsed, std::chrono::seconds(20));
    EXPECT_EQ(ComStatus, 1);
    EXPECT_STREQ(ComMsg, "");  // the port reports no error flags
}

TEST_F(SerialOverPty, FlushRxBufDiscardsWhatHasArrived) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    pty_.send("junk");
    AwaitInput(4);
    ASSERT_EQ(FlushRxBuf(), 1);
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, "Serial port COM1: Rx flushed OK.");
    EXPECT_EQ(RxChar(), -1);
    pty_.send("k");
    EXPECT_EQ(RxChar(), 'k');
}

TEST_F(SerialOverPty, AHungUpLineFailsTheWriteWithTheSystemText) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    pty_.hang_up();
    EXPECT_EQ(TxChar('x'), 0xFFFF);
    EXPECT_EQ(ComStatus, 1);
    std::vector<uint8_t> buffer(8192);
    const auto start = Clock::now();
    EXPECT_EQ(RxBlock(buffer.data(), 8192), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));  // its total would be 819 s
}

TEST_F(SerialOverPty, WaitsOverAVanishedPortKeepTheirPaceAndEnd) {
    ASSERT_EQ(OpenCOM(1, 115200, 8, 1, 0), 1) << ComMsg;
    pty_.hang_up();
    // A one-second wait for a byte as the updater measures its waits, making the status reads
    // of the port watcher's loop on each pass: every RxChar waits out its 250 ms.
    const double cpu_before = ThreadCpuSeconds();
    const auto start = Clock::now();
    const uint32_t ticks = GetTickCount();
    int passes = 0;
    while (GetTickCount() - ticks < 1000) {
        EXPECT_EQ(RxChar(), -1);
        EXPECT_EQ(RxStatus(), 0);
        ++passes;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(passes, 5);  // four reads fill the second; a fifth may start just before its end
    // Sleeping costs next to nothing; only a loop that spins comes near the wall time.
    EXPECT_LT(ThreadCpuSeconds() - cpu_before, 0.25 * wall);
    EXPECT_EQ(ComStatus, 16);
    EXPECT_STREQ(ComMsg, "GetCommModemStatus failed with error 5.");

    // How the port watcher ends: the last key is sent (and fails), its drain wait ends on the
    // failing room read, and the port closes.
    EXPECT_EQ(TxChar(0xFF), 0xFFFF);
    EXPECT_EQ(TxBufFree(), 0);
    EXPECT_EQ(ComStatus, 9);
    EXPECT_EQ(ReleaseCOM(), 1);
    EXPECT_STREQ(ComMsg, "Serial port COM1: successfully closed.");
}

}  // namespace
