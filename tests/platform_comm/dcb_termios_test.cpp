/*
 * Checks the translation between the Windows line settings in a DCB and the Linux termios2, in
 * both directions. dcb_to_termios either fills the structure it is given or returns EINVAL and
 * leaves it untouched; termios_to_dcb leads back. The last suite goes through apply_line_settings
 * to a pseudo-terminal, where a SubstitutedRates rule plays a driver that runs another rate than
 * the one asked for. That rule has to be in place before the settings are applied.
 */
#include "dcb_termios.h"

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "pty_port.h"
#include "substituted_rates.h"

namespace {

// Takes the values unchecked, so that refused settings can be built as well. Binary mode is the
// one flag set: parity checking and flow control stay off unless a test adds them.
DCB MakeDcb(uint32_t baud, uint8_t bits, uint8_t parity, uint8_t stop) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baud;
    dcb.ByteSize = bits;
    dcb.Parity = parity;
    dcb.StopBits = stop;
    dcb.Flags = DCB_fBinary;
    return dcb;
}

struct LineCase {
    uint32_t baud;
    uint8_t bits;
    uint8_t parity;
    uint8_t stop;
    tcflag_t size;
    // Mark and space parity both need CMSPAR; PARODD then selects mark, and its absence space.
    tcflag_t parity_flags;  // of PARENB | PARODD | CMSPAR
    bool cstopb;
};

class DcbToTermios : public testing::TestWithParam<LineCase> {};

TEST_P(DcbToTermios, SetsRawLineWithTheDcbFraming) {
    const LineCase& c = GetParam();
    termios2 tio{};
    // Starts with cooked-mode flags set, so that the zeros expected below prove the call clears
    // them. Left on, they would echo input, hold it back until a line ends, or rewrite line ends
    // in binary data.
    tio.c_lflag = ICANON | ECHO;
    tio.c_oflag = OPOST;
    tio.c_iflag = ICRNL;
    ASSERT_EQ(platform::dcb_to_termios(MakeDcb(c.baud, c.bits, c.parity, c.stop), tio), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parity_flags);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.cstopb);
    // BOTHER makes the kernel take the rate from the two speed fields, which is how a rate without
    // a constant of its own, such as 12345, can be set.
    EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(tio.c_ospeed, c.baud);
    EXPECT_EQ(tio.c_ispeed, c.baud);
    // CREAD turns the receiver on, and CLOCAL keeps the port from depending on the carrier line.
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_lflag, 0u);
    EXPECT_EQ(tio.c_oflag, 0u);
    EXPECT_EQ(tio.c_iflag, 0u);  // fParity 0: received parity is not checked
    // With both at 0 a read on the descriptor returns at once with what is there, so the time-outs
    // have to be kept outside the terminal.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // And back: the DCB read from the termios describes the same line.
    const DCB back = platform::termios_to_dcb(tio);
    EXPECT_EQ(back.BaudRate, c.baud);
    EXPECT_EQ(back.ByteSize, c.bits);
    EXPECT_EQ(back.Parity, c.parity);
    // CSTOPB is a single bit for both 1.5 and 2 stop bits. The data bits settle which is meant:
    // with 5 it reads back as 1.5, otherwise as 2.
    EXPECT_EQ(back.StopBits, c.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DcbToTermios,
    testing::Values(LineCase{9600, 8, NOPARITY, ONESTOPBIT, CS8, 0, false},
                    LineCase{115200, 8, ODDPARITY, ONESTOPBIT, CS8, PARENB | PARODD, false},
                    LineCase{19200, 7, EVENPARITY, ONESTOPBIT, CS7, PARENB, false},
                    LineCase{2400, 8, MARKPARITY, TWOSTOPBITS, CS8, PARENB | PARODD | CMSPAR, true},
                    LineCase{1200, 6, SPACEPARITY, TWOSTOPBITS, CS6, PARENB | CMSPAR, true},
                    LineCase{110, 5, NOPARITY, ONE5STOPBITS, CS5, 0, true},
                    LineCase{300, 5, ODDPARITY, ONESTOPBIT, CS5, PARENB | PARODD, false},
                    LineCase{250000, 7, NOPARITY, TWOSTOPBITS, CS7, 0, true},
                    LineCase{12345, 8, NOPARITY, ONESTOPBIT, CS8, 0, false}),
    [](const auto& info) { return "line" + std::to_string(info.index); });

struct RefusedCase {
    uint32_t baud;
    uint8_t bits;
    uint8_t parity;
    uint8_t stop;
};

class DcbRefused : public testing::TestWithParam<RefusedCase> {};

// The recognisable starting values have to survive the refusal, so a caller can go on using the
// structure after an error.
TEST_P(DcbRefused, FailsWithEinvalAndLeavesTermiosAlone) {
    const RefusedCase& c = GetParam();
    termios2 tio{};
    tio.c_cflag = CS8 | CREAD;
    tio.c_ospeed = 4800;
    EXPECT_EQ(platform::dcb_to_termios(MakeDcb(c.baud, c.bits, c.parity, c.stop), tio),
              static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(tio.c_cflag, static_cast<tcflag_t>(CS8 | CREAD));
    EXPECT_EQ(tio.c_ospeed, 4800u);
}

// Besides a rate of 0, data bits outside 5 to 8 and codes past the last parity or stop value, this
// covers the pairs that do not go together: 1.5 stop bits need 5 data bits, and 2 stop bits are
// refused with 5.
INSTANTIATE_TEST_SUITE_P(Settings16550Refuses, DcbRefused,
                         testing::Values(RefusedCase{0, 8, NOPARITY, ONESTOPBIT},
                                         RefusedCase{9600, 9, NOPARITY, ONESTOPBIT},
                                         RefusedCase{9600, 4, NOPARITY, ONESTOPBIT},
                                         RefusedCase{9600, 8, NOPARITY, ONE5STOPBITS},
                                         RefusedCase{9600, 6, NOPARITY, ONE5STOPBITS},
                                         RefusedCase{9600, 5, NOPARITY, TWOSTOPBITS},
                                         RefusedCase{9600, 8, 5, ONESTOPBIT},
                                         RefusedCase{9600, 8, NOPARITY, 3}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DcbFlags, ParityCheckAndFlowControlMapToTermios) {
    DCB dcb = MakeDcb(9600, 8, EVENPARITY, ONESTOPBIT);
    // Each flag has its own counterpart: fParity gives INPCK, fOutX gives IXON, fInX gives IXOFF,
    // and fOutxCtsFlow gives CRTSCTS. The two characters differ, so a swap of start and stop would
    // show.
    dcb.Flags |= DCB_fParity | DCB_fOutX | DCB_fInX | DCB_fOutxCtsFlow;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    termios2 tio{};
    ASSERT_EQ(platform::dcb_to_termios(dcb, tio), 0u);
    EXPECT_EQ(tio.c_iflag, static_cast<tcflag_t>(INPCK | IXON | IXOFF));
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
}

// What a driver runs in place of an asked rate; it can make nothing above 1.5 MBd.
using RateRule = uint32_t (*)(uint32_t asked, uint32_t running);
constexpr uint32_t kUartLimit = 1500000;

// An `expected_error` of 0 can go with a `running_after` other than `asked`: a small deviation is
// accepted, and the device keeps its rounded rate. The rules are lambdas without captures, as they
// must convert to a plain function pointer.
struct SubstitutionCase {
    const char* name;
    uint32_t asked;
    RateRule rule;
    uint32_t expected_error;
    uint32_t running_after;  // the rate the device runs afterwards
};

class RateReadBack : public testing::TestWithParam<SubstitutionCase> {};

TEST_P(RateReadBack, ARateTheDeviceDoesNotRunFailsAndTheEarlierSettingsStay) {
    const SubstitutionCase& c = GetParam();
    kit_test::PtyPort pty(7);
    kit_test::SubstitutedRates driver(c.rule);
    // Sets the line to fall back to: 9600 with two stop bits. The next call asks for one stop bit,
    // so the stop bits tell afterwards which of the two settings is in force.
    ASSERT_EQ(
        platform::apply_line_settings(pty.slave_fd(), MakeDcb(9600, 8, NOPARITY, TWOSTOPBITS)), 0u);
    EXPECT_EQ(
        platform::apply_line_settings(pty.slave_fd(), MakeDcb(c.asked, 8, NOPARITY, ONESTOPBIT)),
        c.expected_error)
        << c.name;
    const kit_test::PtyLineSettings line = pty.line_settings();
    EXPECT_EQ(line.baud, c.running_after) << c.name;
    // A failed setting leaves the whole line as it was, not only its rate.
    EXPECT_EQ(line.two_stop_bits, c.expected_error != 0) << c.name;
}

// Up to and including 2 % off is accepted: 98000 for 100000 passes, 102500 fails and 9600 comes
// back. The rounding rules change 100000 alone, so the first setting and the return to it run
// exactly.
INSTANTIATE_TEST_SUITE_P(
    Drivers, RateReadBack,
    testing::Values(
        SubstitutionCase{
            "a rate the UART makes", 115200,
            [](uint32_t asked, uint32_t running) { return asked > kUartLimit ? running : asked; },
            0, 115200},
        SubstitutionCase{
            "the previous rate in place of one too fast", 3000000,
            [](uint32_t asked, uint32_t running) { return asked > kUartLimit ? running : asked; },
            EINVAL, 9600},
        SubstitutionCase{"the nearest limit in place of one too fast", 3000000,
                         [](uint32_t asked, uint32_t) { return std::min(asked, kUartLimit); },
                         EINVAL, 9600},
        SubstitutionCase{"rounded by 1.5 %", 100000,
                         [](uint32_t asked, uint32_t) { return asked == 100000 ? 101500u : asked; },
                         0, 101500},
        SubstitutionCase{"rounded by exactly 2 %", 100000,
                         [](uint32_t asked, uint32_t) { return asked == 100000 ? 98000u : asked; },
                         0, 98000},
        SubstitutionCase{"rounded by 2.5 %", 100000,
                         [](uint32_t asked, uint32_t) { return asked == 100000 ? 102500u : asked; },
                         EINVAL, 9600}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
