// Line control and status of the serial library, on the simulated port.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_port.h"
#include "scripted_config_dialog.h"
#include "serial/serial_driver.h"
#include "sim_serial_device.h"

namespace {

using kit_test::CommCall;
using kit_test::ScriptedConfigDialog;
using kit_test::SimSerialDevice;

std::string Text(const char* format, int error) {
    char text[128];
    std::snprintf(text, sizeof text, format, error);
    return text;
}

class LineControl : public testing::Test {
protected:
    // LineState is a global that releasing the port leaves alone. Without the reset, the first
    // CtrlLines of a test would compare with the lines of the test before it.
    void SetUp() override {
        LineState = 0;  // as at the start of a process
        device_ = SimSerialDevice::attach("COM1");
        ASSERT_EQ(OpenCOM(1, 9600, 8, 1, 0), 1) << ComMsg;
    }
    void TearDown() override {
        ReleaseCOM();
        device_->detach();
    }

    std::shared_ptr<SimSerialDevice> device_;
};

// The result has the lines that are on in its upper half and those changed since the previous call
// in its lower half, in the order CTS, DSR, RI, DCD from the lowest bit up. With DSR and CTS on
// and LineState 0, the first call gives 0x30 plus 0x03; the second finds nothing new and gives
// 0x30.
TEST_F(LineControl, FirstCtrlLinesMarksEveryLineThatIsOnAsChanged) {
    device_->set_dsr(true);
    device_->set_cts(true);
    EXPECT_EQ(CtrlLines(), 0x33);
    EXPECT_EQ(CtrlLines(), 0x30);
    device_->set_dcd(true);
    device_->set_cts(false);
    EXPECT_EQ(CtrlLines(), 0xA9);  // DCD and DSR on; DCD and CTS changed
    EXPECT_EQ(LineState, 0xA0);
}

// RxStatus answers 0x20 while a line differs from the state CtrlLines last took, and does not take
// the new state itself. CtrlLines does: RI gives 0x40 on plus 0x04 changed, after which RxStatus
// finds no difference.
TEST_F(LineControl, RxStatusKeepsAPendingChangeUntilCtrlLinesConsumesIt) {
    device_->set_ri(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RxStatus(), 0x20);
    }
    EXPECT_EQ(CtrlLines(), 0x44);
    EXPECT_EQ(RxStatus(), 0);
}

// Levels are compared, not edges: DCD is back where the first CtrlLines call found it, so neither
// function sees a change.
TEST_F(LineControl, ChangeUndoneBeforeCtrlLinesIsNeverReported) {
    CtrlLines();
    device_->set_dcd(true);
    EXPECT_EQ(RxStatus(), 0x20);
    device_->set_dcd(false);
    EXPECT_EQ(RxStatus(), 0);
    EXPECT_EQ(CtrlLines(), 0);
}

// The failed DCD read counts as 0, which leaves CTS alone with 0x10 on and 0x01 changed. The three
// reads after it succeed and set ComStatus back to 0, while ComMsg, which success does not touch,
// still holds the failure text.
TEST_F(LineControl, FailedReadCountsAsOffAndOnlyTheLastReadSetsTheStatus) {
    device_->set_dcd(true);
    device_->set_cts(true);
    device_->fail(CommCall::GetCommModemStatus, EIO, 1);  // the DCD read, the first of four
    EXPECT_EQ(CtrlLines(), 0x11);
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, Text("GetCommModemStatus failed with error %d.", EIO).c_str());
}

TEST_F(LineControl, ModemReadsTellTheirOwnLine) {
    const struct {
        void (SimSerialDevice::*set)(bool);
        uint8_t (*read)();
        int32_t failure_status;
    } lines[] = {
        {&SimSerialDevice::set_cts, IsCTS, 16},
        {&SimSerialDevice::set_dsr, IsDSR, 17},
        {&SimSerialDevice::set_ri, IsRI, 18},
        {&SimSerialDevice::set_dcd, IsDCD, 19},
    };
    // Each pass raises one line and lowers the other three, so a read that took a neighbour's bit
    // would show up. The raised line is recognised by its row's address, which needs both loops to
    // go by reference.
    for (const auto& line : lines) {
        for (const auto& other : lines) {
            ((*device_).*other.set)(&other == &line);
        }
        for (const auto& other : lines) {
            EXPECT_EQ(other.read(), &other == &line ? 1 : 0);
        }
        EXPECT_EQ(ComStatus, 0);
        // The line is still on here, so the 0 comes from the failed read. The message is the same
        // for all four reads; only ComStatus tells which one failed.
        device_->fail(CommCall::GetCommModemStatus, EIO, 1);
        EXPECT_EQ(line.read(), 0);
        EXPECT_EQ(ComStatus, line.failure_status);
        EXPECT_STREQ(ComMsg, Text("GetCommModemStatus failed with error %d.", EIO).c_str());
    }
}

TEST_F(LineControl, DtrLoopedBackToDsrFollowsTheCommands) {
    device_->set_dtr_dsr_loopback(true);
    EXPECT_EQ(DTROff(), 1);
    EXPECT_EQ(IsDSR(), 0);
    EXPECT_EQ(DTROn(), 1);
    EXPECT_EQ(IsDSR(), 1);
}

// One row per output command: operation drives the line to level, opposite drives it the other
// way, and line reads it back from the device. The failure fields are what operation leaves in
// ComStatus and ComMsg.
struct OutputLine {
    const char* name;
    int (*operation)();
    int (*opposite)();
    bool (SimSerialDevice::*line)() const;
    bool level;
    int32_t failure_status;
    const char* failure_text;
};

const OutputLine kOutputLines[] = {
    {"BreakOn", BreakOn, BreakOff, &SimSerialDevice::break_on, true, 10,
     "BreakOn failed with error %d."},
    {"BreakOff", BreakOff, BreakOn, &SimSerialDevice::break_on, false, 11,
     "BreakOff failed with error %d."},
    {"DTROn", DTROn, DTROff, &SimSerialDevice::dtr, true, 12, "DTROn failed with error %d."},
    {"DTROff", DTROff, DTROn, &SimSerialDevice::dtr, false, 13, "DTROff failed with error %d."},
    {"RTSOn", RTSOn, RTSOff, &SimSerialDevice::rts, true, 14, "RTSOn failed with error %d."},
    {"RTSOff", RTSOff, RTSOn, &SimSerialDevice::rts, false, 15, "RTSOff failed with error %d."},
};

class OutputLineControl : public LineControl, public testing::WithParamInterface<OutputLine> {};

TEST_P(OutputLineControl, SwitchesTheLineAndLeavesTheMessage) {
    const OutputLine& op = GetParam();
    op.opposite();  // from the other level, so that the switch is seen
    ASSERT_EQ(((*device_).*op.line)(), !op.level);
    // Marks that show what success writes: ComStatus goes from 99 to 0, ComMsg keeps its text.
    std::strcpy(ComMsg, "earlier text");
    ComStatus = 99;
    EXPECT_EQ(op.operation(), 1);
    EXPECT_EQ(((*device_).*op.line)(), op.level);
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, "earlier text");
}

TEST_P(OutputLineControl, ReportsAFailureWithItsOwnStatus) {
    const OutputLine& op = GetParam();
    device_->fail(CommCall::EscapeCommFunction, EIO);
    EXPECT_EQ(op.operation(), 0);
    EXPECT_EQ(ComStatus, op.failure_status);
    EXPECT_STREQ(ComMsg, Text(op.failure_text, EIO).c_str());
}

INSTANTIATE_TEST_SUITE_P(Lines, OutputLineControl, testing::ValuesIn(kOutputLines),
                         [](const testing::TestParamInfo<OutputLine>& info) {
                             return info.param.name;
                         });

// Not on the fixture, whose SetUp would open a port. The check of ComHandle relies on earlier
// tests in this process having released theirs, as TearDown does.
TEST(LineControlWithoutPort, EveryOperationFailsWithItsOwnStatus) {
    // The invalid handle reaches the system, which refuses it as a bad descriptor.
    ASSERT_EQ(ComHandle, INVALID_HANDLE_VALUE);
    for (const OutputLine& op : kOutputLines) {
        EXPECT_EQ(op.operation(), 0) << op.name;
        EXPECT_EQ(ComStatus, op.failure_status) << op.name;
        EXPECT_STREQ(ComMsg, Text(op.failure_text, EBADF).c_str());
    }
    const struct {
        uint8_t (*read)();
        int32_t status;
    } reads[] = {{IsCTS, 16}, {IsDSR, 17}, {IsRI, 18}, {IsDCD, 19}};
    for (const auto& read : reads) {
        EXPECT_EQ(read.read(), 0);
        EXPECT_EQ(ComStatus, read.status);
        EXPECT_STREQ(ComMsg, Text("GetCommModemStatus failed with error %d.", EBADF).c_str());
    }
    EXPECT_EQ(ConfigCOM(), 0);
    EXPECT_EQ(ComStatus, 20);
    EXPECT_STREQ(ComMsg, Text("GetCommConfig failed with error %d.", EBADF).c_str());
}

TEST_F(LineControl, LineStateOutlivesReleaseAndTheNextOpen) {
    device_->set_dsr(true);
    EXPECT_EQ(CtrlLines(), 0x22);
    ASSERT_EQ(ReleaseCOM(), 1);
    EXPECT_EQ(LineState, 0x20);

    // Another device on the port now: CTS on, DSR off.
    device_->set_dsr(false);
    device_->set_cts(true);
    ASSERT_EQ(OpenCOM(1, 9600, 8, 1, 0), 1) << ComMsg;
    // Opening does not reset LineState either. CTS alone is now 0x10, which differs from 0x20 in
    // two bits, hence 0x10 on plus 0x03 changed below.
    EXPECT_EQ(LineState, 0x20);
    // Compared with what the previous port showed: DSR went off as well as CTS on.
    EXPECT_EQ(CtrlLines(), 0x13);
}

// The real dialog in a process without a controlling terminal (setsid), on a real port.
TEST(ConfigWithoutTerminal, DialogFailsAndThePortKeepsItsSettings) {
    kit_test::PtyPort pty(3);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // Stays -1 if setsid or OpenCOM fails, so that the parent's comparison fails and prints
        // the child's ComMsg.
        int result = -1;
        DCB dcb{};
        if (setsid() >= 0 && OpenCOM(3, 4800, 7, 2, 3) == 1) {
            result = ConfigCOM();
            GetCommState(ComHandle, &dcb);
        }
        char text[700];
        const int length =
            std::snprintf(text, sizeof text, "%d|%d|%s|%u|%u", result, static_cast<int>(ComStatus),
                          ComMsg, static_cast<unsigned>(dcb.BaudRate), dcb.ByteSize);
        (void)!write(report[1], text, static_cast<size_t>(length));
        ReleaseCOM();
        // Ends the child without the exit handlers and stdio buffers copied from the parent, and
        // before it could go on to the remaining tests.
        _exit(0);
    }
    // The parent's copy of the write end has to go, or read would not return 0 once the child has
    // ended and the loop would wait for ever.
    close(report[1]);
    std::string seen;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // No controlling terminal: /dev/tty cannot be opened (ENXIO).
    EXPECT_EQ(seen, Text("0|20|CommConfigDialog failed with error %d.|4800|7", ENXIO));
    const kit_test::PtyLineSettings line = pty.line_settings();
    EXPECT_EQ(line.baud, 4800u);
    EXPECT_TRUE(line.two_stop_bits);
}

TEST_F(LineControl, CancelledDialogKeepsThePortSettings) {
    ScriptedConfigDialog dialog(ScriptedConfigDialog::Cancel());
    EXPECT_EQ(ConfigCOM(), 0);
    EXPECT_EQ(ComStatus, 20);
    EXPECT_STREQ(ComMsg, Text("CommConfigDialog failed with error %d.", ECANCELED).c_str());
    EXPECT_EQ(dialog.shown(), 1);
    EXPECT_EQ(dialog.name(), "COM1:");
    EXPECT_EQ(dialog.shown_config().dcb.BaudRate, 9600u);
    EXPECT_EQ(device_->state().BaudRate, 9600u);
    EXPECT_EQ(device_->state().ByteSize, 8);
}

TEST_F(LineControl, AcceptedDialogIsAppliedAndTheTimeoutsStay) {
    const COMMTIMEOUTS before = device_->timeouts();
    ScriptedConfigDialog dialog([](DCB& dcb) {
        dcb.BaudRate = 19200;
        dcb.Parity = EVENPARITY;
    });
    std::strcpy(ComMsg, "earlier text");
    EXPECT_EQ(ConfigCOM(), 1);
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, "earlier text");
    EXPECT_EQ(device_->state().BaudRate, 19200u);
    EXPECT_EQ(device_->state().Parity, EVENPARITY);
    EXPECT_EQ(device_->timeouts().ReadTotalTimeoutConstant, before.ReadTotalTimeoutConstant);
    EXPECT_EQ(device_->timeouts().ReadIntervalTimeout, before.ReadIntervalTimeout);
}

// 257 is 0x101, whose low eight bits are 1, hence COM1.
TEST_F(LineControl, DialogNamesThePortByTheLowBitsOfItsNumber) {
    ReleaseCOM();
    ASSERT_EQ(OpenCOM(257, 9600, 8, 1, 0), 1) << ComMsg;
    ScriptedConfigDialog dialog(ScriptedConfigDialog::Cancel());
    ConfigCOM();
    EXPECT_EQ(dialog.name(), "COM1:");
}

TEST_F(LineControl, ConfigurationStepsReportTheFirstFailure) {
    const struct {
        CommCall call;
        const char* text;
        int shown;
    } steps[] = {
        {CommCall::GetCommConfig, "GetCommConfig failed with error %d.", 0},
        {CommCall::SetCommConfig, "SetCommConfig failed with error %d.", 1},
    };
    // A failure is injected for one call, so the second pass gets through GetCommConfig and
    // reaches SetCommConfig. The dialog count shows where ConfigCOM stopped: 0 before the dialog,
    // 1 after it. Even then the 300 chosen there does not reach the device.
    for (const auto& step : steps) {
        ScriptedConfigDialog dialog([](DCB& dcb) { dcb.BaudRate = 300; });
        device_->fail(step.call, EIO, 1);
        EXPECT_EQ(ConfigCOM(), 0);
        EXPECT_EQ(ComStatus, 20);
        EXPECT_STREQ(ComMsg, Text(step.text, EIO).c_str());
        EXPECT_EQ(dialog.shown(), step.shown);
        EXPECT_EQ(device_->state().BaudRate, 9600u);
    }
}

}  // namespace
