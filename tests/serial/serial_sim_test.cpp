// The driver against the simulated port: failures, error states and queue sizes that a
// real port cannot be made to show, and time-outs measured on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_driver.h"
#include "sim_serial_device.h"

namespace {

using kit_test::CommCall;

// Runs the serial driver's global functions against a simulated COM5 whose failures, queue sizes,
// line errors and arrival times each test sets. A test opens the port, arms the simulator, makes a
// driver call, then compares the return value with the globals ComStatus and ComMsg and with what
// the device recorded. Those globals and ComHandle outlive a test, so the fixture resets the first
// two before each test and releases the port afterwards. Time is read from the simulator's clock,
// which lets waits of many minutes be checked to the exact millisecond.
class SerialOverSim : public testing::Test {
protected:
    void SetUp() override {
        sim_ = kit_test::SimSerialDevice::attach("COM5");
        // Known starting values let a test prove that a call left the status and text alone, as
        // the release and flush without a port do.
        std::strcpy(ComMsg, "earlier text");
        ComStatus = 0;
    }
    void TearDown() override {
        // Armed failures go first: one left on CloseHandle would make ReleaseCOM fail and leave
        // the global handle open for the next test. The device is detached last because the
        // release still closes through it.
        sim_->clear_failures();
        ReleaseCOM();
        sim_->detach();
    }
    // Opens COM5 at 115200 baud, by default with 8 data bits, code 1 for one stop bit and code 0
    // for no parity. A failed ASSERT leaves only this helper, so the calling test body would still
    // go on; the driver's own text is added to the failure.
    void Open(uint8_t data_bits = 8, StopCode stop = 1, ParityCode parity = 0) {
        ASSERT_EQ(OpenCOM(5, 115200, data_bits, stop, parity), 1) << ComMsg;
    }
    // Virtual milliseconds; tests use differences between two readings, not the absolute value.
    uint64_t Now() { return sim_->clock().now(); }

    // Shared ownership keeps the device usable by the test from SetUp until after the detach.
    std::shared_ptr<kit_test::SimSerialDevice> sim_;
};

TEST_F(SerialOverSim, OpenSetsTimeoutsFlushesAndRaisesDtrAndRts) {
    Open();
    const COMMTIMEOUTS t = sim_->timeouts();
    // These values set the durations expected further down. A read or write of n bytes may take
    // 100 * n + 150 ms in total, and a read also ends once 100 ms pass after a byte without
    // another.
    EXPECT_EQ(t.ReadIntervalTimeout, 100u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 150u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 150u);
    EXPECT_EQ(sim_->last_purge(), 0x0Au);
    EXPECT_TRUE(sim_->dtr());
    EXPECT_TRUE(sim_->rts());
    EXPECT_EQ(sim_->state().BaudRate, 115200u);
}

// The DCB flag word before the open and the word expected after it.
struct FlagCase {
    DWORD old_flags;
    DWORD new_flags;
};

// Deriving from both bases gives each parameter value its own attached device and reset globals,
// as in the plain tests.
class OpenFlagWord : public SerialOverSim, public testing::WithParamInterface<FlagCase> {};

TEST_P(OpenFlagWord, KeepsOnlyTheBitsOpenDoesNotSet) {
    DCB before = sim_->state();
    before.Flags = GetParam().old_flags;
    before.XonLim = 123;
    before.EofChar = 0x1A;
    // The state is planted before the open, since the driver reads the current DCB and changes
    // only some of it. XonLim and EofChar stand for fields it must hand back unchanged.
    ASSERT_EQ(sim_->set_state(before), 0u);
    Open();
    const DCB after = sim_->state();
    EXPECT_EQ(after.Flags, GetParam().new_flags);
    EXPECT_EQ(after.XonLim, 123);
    EXPECT_EQ(after.EofChar, 0x1A);
}

// The low 15 bits are replaced by 0x1091 and bit 15 upwards is kept. For 0x12348000 the kept part
// is 0x12348000 itself, and adding 0x1091 gives 0x12349091; for 0x00006F7E nothing is kept, so
// 0x00001091 remains.
INSTANTIATE_TEST_SUITE_P(
    Words, OpenFlagWord,
    testing::Values(FlagCase{0x00000000, 0x00001091}, FlagCase{0xFFFFFFFF, 0xFFFF9091},
                    FlagCase{0x00006F7E, 0x00001091},  // handshakes, checks, XON/XOFF
                    FlagCase{0x12348000, 0x12349091}),
    [](const auto& info) { return "word" + std::to_string(info.index); });

// Codes as passed to OpenCOM, then the values expected in the DCB. The driver's parity codes are
// not the DCB's: 3 means even and 5 means mark.
struct CodeCase {
    ParityCode parity;
    StopCode stop;
    uint8_t data_bits;
    BYTE dcb_parity;
    BYTE dcb_stop;
};

class ParityAndStopCodes : public SerialOverSim, public testing::WithParamInterface<CodeCase> {};

// The codes are wider than a byte, but only the low byte selects the setting; a byte with no
// meaning falls back to no parity or one stop bit instead of failing the open.
TEST_P(ParityAndStopCodes, FollowTheirLow8Bits) {
    const CodeCase& c = GetParam();
    Open(c.data_bits, c.stop, c.parity);
    EXPECT_EQ(sim_->state().Parity, c.dcb_parity);
    EXPECT_EQ(sim_->state().StopBits, c.dcb_stop);
    EXPECT_EQ(sim_->state().ByteSize, c.data_bits);
}

// Parity 257 is 0x101, whose low byte 1 gives odd; 0x203 ends in 3 and gives even; stop code 258
// is 0x102, whose low byte 2 gives two stop bits. Parity 2, 4, 6 and 8 and stop codes 0, 3 and 4
// take the fallback.
INSTANTIATE_TEST_SUITE_P(
    Codes, ParityAndStopCodes,
    testing::Values(
        CodeCase{0, 1, 8, NOPARITY, ONESTOPBIT}, CodeCase{1, 1, 8, ODDPARITY, ONESTOPBIT},
        CodeCase{3, 1, 8, EVENPARITY, ONESTOPBIT}, CodeCase{5, 1, 8, MARKPARITY, ONESTOPBIT},
        CodeCase{7, 1, 8, SPACEPARITY, ONESTOPBIT}, CodeCase{2, 1, 8, NOPARITY, ONESTOPBIT},
        CodeCase{4, 1, 8, NOPARITY, ONESTOPBIT}, CodeCase{6, 1, 8, NOPARITY, ONESTOPBIT},
        CodeCase{8, 1, 8, NOPARITY, ONESTOPBIT}, CodeCase{257, 1, 8, ODDPARITY, ONESTOPBIT},
        CodeCase{0x203, 1, 8, EVENPARITY, ONESTOPBIT}, CodeCase{0, 2, 8, NOPARITY, TWOSTOPBITS},
        CodeCase{0, 5, 5, NOPARITY, ONE5STOPBITS}, CodeCase{0, 0, 8, NOPARITY, ONESTOPBIT},
        CodeCase{0, 3, 8, NOPARITY, ONESTOPBIT}, CodeCase{0, 4, 8, NOPARITY, ONESTOPBIT},
        CodeCase{0, 258, 7, NOPARITY, TWOSTOPBITS}),
    [](const auto& info) { return "code" + std::to_string(info.index); });

// The simulator stores the parity in force with each written byte, so a later open with other
// settings must not alter the record of an earlier one.
TEST_F(SerialOverSim, EachByteKeepsTheFramingOfItsOpenAcrossReopens) {
    Open(8, 1, 3);
    ASSERT_EQ(TxChar('a'), 0);
    ASSERT_EQ(ReleaseCOM(), 1);
    Open(8, 1, 1);
    ASSERT_EQ(TxChar('b'), 0);
    ASSERT_EQ(ReleaseCOM(), 1);
    // Read after the second release: the record outlives both the close and the reopen.
    const std::vector<kit_test::WrittenByte> written = sim_->written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].value, 'a');
    EXPECT_EQ(written[0].parity, EVENPARITY);
    EXPECT_EQ(written[1].value, 'b');
    EXPECT_EQ(written[1].parity, ODDPARITY);
    EXPECT_EQ(sim_->open_count(), 2);
}

// Transmit queue size, bytes now in it, and the room TxBufFree should report.
struct QueueCase {
    uint32_t max;
    uint32_t current;
    uint16_t room;
};

class TxBufFreeRoom : public SerialOverSim, public testing::WithParamInterface<QueueCase> {};

TEST_P(TxBufFreeRoom, IsMaxMinusCurrentCappedAt0xFFFF) {
    Open();
    sim_->set_tx_queue(GetParam().max, GetParam().current);
    // A stale status shows that a successful query resets ComStatus to 0, while ComMsg keeps the
    // text of the open.
    ComStatus = 9;
    EXPECT_EQ(TxBufFree(), GetParam().room);
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, "Serial port COM5: successfully reconfigured.");
}

// The subtraction is unsigned 32-bit and the cap comes after it. 4096 - 96 gives 4000, 0x20000 is
// cut to 0xFFFF, and 10 - 11 wraps to 0xFFFFFFFF, which is also cut to 0xFFFF.
INSTANTIATE_TEST_SUITE_P(Queues, TxBufFreeRoom,
                         testing::Values(QueueCase{0, 0, 0}, QueueCase{4096, 96, 4000},
                                         QueueCase{0x20000, 0, 0xFFFF},
                                         QueueCase{10, 11, 0xFFFF}),  // wrapped difference
                         [](const auto& info) { return "queue" + std::to_string(info.index); });

TEST_F(SerialOverSim, TxBufFreeFailureIsStatus9) {
    Open();
    sim_->fail(CommCall::GetCommProperties, EIO);
    // A return of 0 also means a queue without room, so only the status tells a failed query from
    // a full queue.
    EXPECT_EQ(TxBufFree(), 0);
    EXPECT_EQ(ComStatus, 9);
    EXPECT_STREQ(ComMsg, "GetCommProperties failed with error 5.");
}

TEST_F(SerialOverSim, CommErrorTextListsEveryFlagInItsOrder) {
    Open();
    // Errors and holds are set together because one call must report both, with the error texts
    // ahead of the hold texts.
    sim_->raise_errors(0xFFFF);
    COMSTAT holds{};
    holds.fCtsHold = holds.fDsrHold = holds.fRlsdHold = holds.fXoffHold = holds.fXoffSent =
        holds.fEof = holds.fTxim = 1;
    sim_->set_holds(holds);
    // Decoding reports through its result and ComMsg only, so this value must still be there
    // afterwards.
    ComStatus = 33;
    EXPECT_EQ(CommErrorText(), 0);
    const std::string expected =
        "Break detected. A parallel device is not selected. Framing error. I/O error. "
        "Invalid mode/handle. Out of paper. Overrun - characters lost. Parallel time-out. "
        "Input buffer overflow - characters lost. Receive parity fault. "
        "Transmit buffer full - unable to transmit character. Tx waiting for CTS. "
        "Tx waiting for DSR. Tx waiting for RLSD. Tx suspended by XOFF.XOFF has been sent and "
        "Tx suspended. EOF has been received. Tx has been overruled. ";
    EXPECT_EQ(std::string(ComMsg), expected);
    EXPECT_EQ(expected.size(), 439u);
    EXPECT_EQ(ComStatus, 33);

    // The error state was cleared; the holds are a state, not an event.
    sim_->set_holds(COMSTAT{});
    // With nothing left to report the call succeeds and empties ComMsg, so the previous long text
    // does not linger.
    EXPECT_EQ(CommErrorText(), 1);
    EXPECT_STREQ(ComMsg, "");
}

// The CE_ bits to raise, the exact text they decode to, and the result of CommErrorText, where 0
// means failure.
struct ErrorFlagCase {
    DWORD flag;
    const char* text;
    int result;
};

class CommErrorFlag : public SerialOverSim, public testing::WithParamInterface<ErrorFlagCase> {};

// A text in ComMsg does not by itself mean failure: line errors such as a break or a bad frame are
// described and still return 1, while the mode, device, I/O and time-out flags return 0.
TEST_P(CommErrorFlag, FailsOnlyForFlagsThatMakeThePortUnusable) {
    Open();
    sim_->raise_errors(GetParam().flag);
    EXPECT_EQ(CommErrorText(), GetParam().result);
    EXPECT_STREQ(ComMsg, GetParam().text);
}

// The combined case names its flags in a different order from its text, which shows that the
// driver's fixed order decides: framing, overrun, overflow, parity.
INSTANTIATE_TEST_SUITE_P(
    Flags, CommErrorFlag,
    testing::Values(ErrorFlagCase{CE_BREAK, "Break detected. ", 1},
                    ErrorFlagCase{CE_OOP, "Out of paper. ", 1},
                    ErrorFlagCase{CE_FRAME | CE_RXPARITY | CE_OVERRUN | CE_RXOVER,
                                  "Framing error. Overrun - characters lost. Input buffer overflow "
                                  "- characters lost. Receive parity fault. ",
                                  1},
                    ErrorFlagCase{CE_MODE, "Invalid mode/handle. ", 0},
                    ErrorFlagCase{CE_DNS, "A parallel device is not selected. ", 0},
                    ErrorFlagCase{CE_IOE, "I/O error. ", 0},
                    ErrorFlagCase{CE_PTO, "Parallel time-out. ", 0}),
    [](const auto& info) { return "flag" + std::to_string(info.index); });

TEST_F(SerialOverSim, CommErrorTextThatCannotReadTheStateGivesTheSystemText) {
    Open();
    // With the state unreadable there are no flags to decode, so the text is the system's for
    // ENXIO and the status becomes 1.
    sim_->fail(CommCall::ClearCommError, ENXIO);
    EXPECT_EQ(CommErrorText(), 0);
    EXPECT_EQ(ComStatus, 1);
    EXPECT_STREQ(ComMsg, "No such device or address");
}

// TxChar and TxBlock share their failure path.
struct Writer {
    // Also used as the test name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    // Wraps either call with its arguments; both return a uint16_t with 0xFFFF for failure.
    std::function<uint16_t()> write;
};

class WriteFailure : public SerialOverSim, public testing::WithParamInterface<Writer> {};

// A failed write goes on to decode the port errors, so ComMsg ends with the framing error and not
// with the EIO of the write itself.
TEST_P(WriteFailure, EndsWithTheDecodedPortErrors) {
    Open();
    sim_->fail(CommCall::WriteFile, EIO);
    sim_->raise_errors(CE_FRAME);
    EXPECT_EQ(GetParam().write(), 0xFFFF);
    EXPECT_EQ(ComStatus, 1);
    EXPECT_STREQ(ComMsg, "Framing error. ");
}

TEST_P(WriteFailure, EndsWithTheSystemTextWhenTheErrorStateCannotBeRead) {
    Open();
    sim_->fail(CommCall::WriteFile, EIO);
    // Two different error numbers show whose text wins: the one from the failed state query, not
    // the EIO from the write.
    sim_->fail(CommCall::ClearCommError, ENXIO);
    EXPECT_EQ(GetParam().write(), 0xFFFF);
    EXPECT_EQ(ComStatus, 1);
    EXPECT_STREQ(ComMsg, "No such device or address");
}

// No Open here: the write and the query for its cause both meet an invalid handle, so the text is
// that of a bad file descriptor.
TEST_P(WriteFailure, WithoutAnOpenPortFailsTheSameWay) {
    EXPECT_EQ(GetParam().write(), 0xFFFF);
    EXPECT_EQ(ComStatus, 1);
    EXPECT_STREQ(ComMsg, "Bad file descriptor");
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFailure,
                         testing::Values(Writer{"TxChar", [] { return TxChar('x'); }},
                                         Writer{"TxBlock",
                                                [] { return TxBlock("0123456789", 10); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write that runs out of time counts as a failure even though no call reported an error. The
// hold flag then supplies the reason in ComMsg.
TEST_F(SerialOverSim, TxBlockCutShortByTheWriteTimeoutFails) {
    Open();
    sim_->set_tx_blocked(true);
    COMSTAT holds{};
    holds.fCtsHold = 1;
    sim_->set_holds(holds);
    const std::vector<uint8_t> block(128, 0x55);
    const uint64_t start = Now();
    EXPECT_EQ(TxBlock(block.data(), 128), 0xFFFF);
    // 128 bytes * 100 ms + 150 ms = 12950 ms, the total write time-out set by the open.
    EXPECT_EQ(Now() - start, 12950u);
    EXPECT_EQ(ComStatus, 1);
    EXPECT_STREQ(ComMsg, "Tx waiting for CTS. ");
    EXPECT_TRUE(sim_->written().empty());
}

TEST_F(SerialOverSim, TxBlockOfNothingWritesNothing) {
    Open();
    // A count of 0 succeeds with a null pointer and leaves ComMsg as the open wrote it.
    EXPECT_EQ(TxBlock(nullptr, 0), 0);
    EXPECT_TRUE(sim_->written().empty());
    EXPECT_STREQ(ComMsg, "Serial port COM5: successfully reconfigured.");
}

// The step of the open that fails, and the status and text it must leave.
struct OpenFailureCase {
    CommCall call;
    int32_t status;
    const char* text;
};

class OpenFailure : public SerialOverSim, public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailure, KeepsTheHandleForALaterRelease) {
    // The last argument limits the failure to one call, so later steps and the release work
    // normally.
    sim_->fail(GetParam().call, EIO, 1);
    EXPECT_EQ(OpenCOM(5, 9600, 8, 1, 0), 0);
    EXPECT_EQ(ComStatus, GetParam().status);
    EXPECT_STREQ(ComMsg, GetParam().text);
    // OpenCOM returned 0, yet the device stays open: the caller must still call ReleaseCOM, or the
    // handle remains in use.
    EXPECT_NE(ComHandle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(sim_->is_open());
    ASSERT_EQ(ReleaseCOM(), 1);
    EXPECT_FALSE(sim_->is_open());
    EXPECT_STREQ(ComMsg, "Serial port COM5: successfully closed.");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailure,
    testing::Values(OpenFailureCase{CommCall::GetCommState, 3, "GetCommState failed with error 5."},
                    OpenFailureCase{CommCall::SetCommState, 4,
                                    "SetCommState failed with error 5."}),
    [](const auto& info) { return "status" + std::to_string(info.param.status); });

// Time-outs and the flush are set up on a best-effort basis: with both failing, the open still
// returns 1 with status 0 and its success text.
TEST_F(SerialOverSim, FailedTimeoutsOrFlushDoNotFailTheOpen) {
    sim_->fail(CommCall::SetCommTimeouts, EIO);
    sim_->fail(CommCall::PurgeComm, EIO);
    Open();
    EXPECT_EQ(ComStatus, 0);
    EXPECT_STREQ(ComMsg, "Serial port COM5: successfully reconfigured.");
}

TEST_F(SerialOverSim, FailedOpenOfTheDeviceIsStatus2) {
    sim_->fail(CommCall::CreateFile, EBUSY, 1);
    EXPECT_EQ(OpenCOM(5, 9600, 8, 1, 0), 0);
    EXPECT_EQ(ComStatus, 2);
    EXPECT_STREQ(ComMsg, "Error opening \\\\.\\COM5");
    // Unlike the later steps, a failed device open leaves no handle, so there is nothing to
    // release.
    EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
}

TEST_F(SerialOverSim, FailedCloseIsStatus5AndKeepsTheHandle) {
    Open();
    sim_->fail(CommCall::CloseHandle, EIO, 1);
    const HANDLE open = ComHandle;
    EXPECT_EQ(ReleaseCOM(), 0);
    EXPECT_EQ(ComStatus, 5);
    EXPECT_STREQ(ComMsg, "ReleaseCOM failed with error 5.");
    // Keeping the handle after a failed close is what allows the second ReleaseCOM to succeed;
    // only a successful close resets it to INVALID_HANDLE_VALUE.
    EXPECT_EQ(ComHandle, open);
    EXPECT_EQ(ReleaseCOM(), 1);
    EXPECT_EQ(ComHandle, INVALID_HANDLE_VALUE);
}

TEST_F(SerialOverSim, FlushRxBufDiscardsInputOrReportsStatus7) {
    Open();
    sim_->feed("abc");
    ASSERT_EQ(FlushRxBuf(), 1);
    EXPECT_EQ(sim_->pending_input(), 0u);
    EXPECT_STREQ(ComMsg, "Serial port COM5: Rx flushed OK.");
    // EACCES is number 13, which is the number the failure text must carry.
    sim_->fail(CommCall::PurgeComm, EACCES);
    EXPECT_EQ(FlushRxBuf(), 0);
    EXPECT_EQ(ComStatus, 7);
    EXPECT_STREQ(ComMsg, "FlushRxBuf failed with error 13.");
}

// Having nothing to close or flush counts as success, and both calls leave the globals exactly as
// they were.
TEST_F(SerialOverSim, WithoutAPortReleaseAndFlushChangeNothing) {
    ComStatus = 12;
    EXPECT_EQ(ReleaseCOM(), 1);
    EXPECT_EQ(FlushRxBuf(), 1);
    EXPECT_EQ(ComStatus, 12);
    EXPECT_STREQ(ComMsg, "earlier text");
}

TEST_F(SerialOverSim, RxCharWaits250msAndTouchesNoStatus) {
    Open();
    ComStatus = 7;
    std::strcpy(ComMsg, "kept");
    // The byte is due 30 ms from now, so the read must return at that moment and not wait out its
    // limit.
    sim_->feed_after(30, {0xAB});
    uint64_t start = Now();
    EXPECT_EQ(RxChar(), 0xAB);
    EXPECT_EQ(Now() - start, 30u);
    start = Now();
    EXPECT_EQ(RxChar(), -1);
    // One byte allows 100 * 1 + 150 = 250 ms.
    EXPECT_EQ(Now() - start, 250u);
    // The failure strikes with a byte already waiting. A failed read gives the same -1 as silence
    // and sets no status, so callers cannot tell the two apart.
    sim_->fail(CommCall::ReadFile, EIO, 1);
    sim_->feed("z");
    EXPECT_EQ(RxChar(), -1);
    EXPECT_EQ(ComStatus, 7);
    EXPECT_STREQ(ComMsg, "kept");
}

// The open drops the parity check left in the flag word, so the byte arrives and no receive parity
// error is recorded, although the port is set to even parity.
TEST_F(SerialOverSim, ACharacterWithAWrongParityBitIsDeliveredUnchecked) {
    DCB checking = sim_->state();
    checking.Flags |= DCB_fParity;  // as a previous user of the port may have left it
    ASSERT_EQ(sim_->set_state(checking), 0u);
    Open(8, 1, 3);
    sim_->feed_bad_parity({0x61});
    EXPECT_EQ(RxChar(), 0x61);
    EXPECT_EQ(CommErrorText(), 1);
    EXPECT_STREQ(ComMsg, "");
}

TEST_F(SerialOverSim, RxBlockEnds100msAfterTheLastByteOfABurst) {
    Open();
    std::vector<uint8_t> burst(300);
    for (size_t i = 0; i < burst.size(); ++i) {
        burst[i] = static_cast<uint8_t>(i);
    }
    sim_->feed_after(40, burst);
    // Larger than the burst, so the read cannot end by reaching its count and must end by the gap
    // after the last byte.
    std::vector<uint8_t> buffer(8192);
    const uint64_t start = Now();
    ASSERT_EQ(RxBlock(buffer.data(), 8192), 300);
    // 40 ms until the burst plus the 100 ms gap that ends it.
    EXPECT_EQ(Now() - start, 140u);
    EXPECT_TRUE(std::equal(burst.begin(), burst.end(), buffer.begin()));
}

TEST_F(SerialOverSim, RxBlockOfBytesAlreadyWaitingReturnsAtOnce) {
    Open();
    sim_->feed(std::string(128, 'q'));
    std::vector<uint8_t> buffer(128);
    const uint64_t start = Now();
    EXPECT_EQ(RxBlock(buffer.data(), 128), 128);
    // The count is met at once, so the 100 ms gap is not waited for.
    EXPECT_EQ(Now(), start);
}

// The gap between bytes starts to count only after a first byte, so silence lasts the whole total:
// 128 * 100 + 150 = 12950 ms, and 8192 * 100 + 150 = 819350 ms, over 13 minutes.
TEST_F(SerialOverSim, RxBlockOfSilenceWaitsTheWholeTotalAndReportsNothing) {
    Open();
    std::strcpy(ComMsg, "kept");
    ComStatus = 4;
    std::vector<uint8_t> buffer(8192);
    uint64_t start = Now();
    EXPECT_EQ(RxBlock(buffer.data(), 128), 0);
    EXPECT_EQ(Now() - start, 12950u);
    start = Now();
    EXPECT_EQ(RxBlock(buffer.data(), 8192), 0);
    EXPECT_EQ(Now() - start, 819350u);
    sim_->fail(CommCall::ReadFile, EIO, 1);
    // A failed read returns 0 as silence does, again without touching status or text.
    EXPECT_EQ(RxBlock(buffer.data(), 10), 0);
    EXPECT_EQ(ComStatus, 4);
    EXPECT_STREQ(ComMsg, "kept");
}

// The result is a signed 16-bit count, so a request for 40000 is cut to 32767. The other 7233
// bytes stay in the input for the next read and are not lost.
TEST_F(SerialOverSim, RxBlockNeverReadsMoreThanItsResultCanCount) {
    Open();
    sim_->feed(std::vector<uint8_t>(40000, 1));
    std::vector<uint8_t> buffer(40000);
    EXPECT_EQ(RxBlock(buffer.data(), 40000), 32767);
    EXPECT_EQ(sim_->pending_input(), 40000u - 32767u);
}

// A block read whose wait for its first byte is bounded: once a byte has come it reads as RxBlock
// does, ending with the count or 100 ms after its last byte; when nothing comes it ends at the
// bound instead of after 100 ms per byte asked for. Afterwards the port has its usual time-outs.
struct BoundedReadCase {
    const char* what;
    std::vector<std::pair<uint64_t, size_t>> arrivals;  // (ms after the read began, bytes)
    // Bytes asked for; the read ends at once when this many have come.
    uint16_t count;
    int16_t got;
    uint64_t ends;  // ms after the read began
};

// GoogleTest finds this overload through the parameter's namespace and prints the description in
// place of a dump of the struct.
void PrintTo(const BoundedReadCase& c, std::ostream* os) {
    *os << c.what;
}

class BoundedBlockRead : public SerialOverSim,
                         public testing::WithParamInterface<BoundedReadCase> {};

TEST_P(BoundedBlockRead, EndsAsABlockReadOrAtTheBoundOfItsFirstByte) {
    const BoundedReadCase& c = GetParam();
    Open();
    ComStatus = 7;
    std::strcpy(ComMsg, "kept");
    std::vector<uint8_t> sent;
    // Byte values run on across pieces, so a lost or reordered piece would show in the comparison
    // with `sent`.
    for (const auto& [at, bytes] : c.arrivals) {
        std::vector<uint8_t> piece;
        for (size_t i = 0; i < bytes; ++i) {
            piece.push_back(static_cast<uint8_t>(sent.size() + i));
        }
        sim_->feed_after(at, piece);
        sent.insert(sent.end(), piece.begin(), piece.end());
    }
    std::vector<uint8_t> buffer(8192);
    const uint64_t start = Now();
    ASSERT_EQ(RxBlockWithin(buffer.data(), c.count, 1000), c.got);
    EXPECT_EQ(Now() - start, c.ends);
    // Only the bytes reported are compared, since some cases leave later arrivals unread.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.got, sent.begin()));
    EXPECT_EQ(ComStatus, 7);
    EXPECT_STREQ(ComMsg, "kept");
    const COMMTIMEOUTS t = sim_->timeouts();
    // Comparing all five values as one vector checks that the shortened first wait was undone;
    // otherwise later reads on this port would run with the wrong limits.
    EXPECT_EQ((std::vector<DWORD>{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                                  t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                                  t.WriteTotalTimeoutConstant}),
              (std::vector<DWORD>{100, 100, 150, 100, 150}));
}

// Each end is the last byte taken plus 100 ms: 990 + 100 = 1090, and 270 + 100 = 370, where the
// byte due at 500 comes too late. With 150 ms between bytes the first gap already ends the read at
// 20 + 100 = 120. A reached count adds no gap, so 200 bytes at 50 ms satisfy a request for 128 at
// 50.
INSTANTIATE_TEST_SUITE_P(
    Reads, BoundedBlockRead,
    testing::Values(
        BoundedReadCase{"silence", {}, 8192, 0, 1000},
        BoundedReadCase{"a first byte after the bound", {{1010, 300}}, 8192, 0, 1000},
        BoundedReadCase{"a burst after 990 ms", {{990, 300}}, 8192, 300, 1090},
        BoundedReadCase{"bytes waiting", {{0, 300}}, 8192, 300, 100},
        BoundedReadCase{"the count reached", {{50, 200}}, 128, 128, 50},
        BoundedReadCase{
            "bytes 90 ms apart", {{0, 1}, {90, 1}, {180, 1}, {270, 1}, {500, 1}}, 8192, 4, 370},
        BoundedReadCase{"bytes 150 ms apart", {{20, 1}, {170, 1}}, 8192, 1, 120}));

// What every caller's loop meets on a port whose device went away mid-session, on the virtual
// clock: RxChar (and a one-byte RxBlock) takes the time silence would, a block read and the
// writes end at once, and so on for every later call.
TEST_F(SerialOverSim, AnUnpluggedPortPacesOneByteReadsAndFailsTheRestAtOnce) {
    Open();
    sim_->feed("late");  // arrived, but the device is gone before it is read
    sim_->unplug();
    std::vector<uint8_t> buffer(8192);
    // Repeating the round shows that the results and timings do not change after the first failed
    // call.
    for (int round = 0; round < 3; ++round) {
        uint64_t start = Now();
        EXPECT_EQ(RxChar(), -1);
        EXPECT_EQ(Now() - start, 250u);
        start = Now();
        EXPECT_EQ(RxBlock(buffer.data(), 1), 0);
        EXPECT_EQ(Now() - start, 250u);
        // Its first byte read as a one-byte read (the time-outs cannot be set either).
        start = Now();
        EXPECT_EQ(RxBlockWithin(buffer.data(), 8192, 1000), 0);
        EXPECT_EQ(Now() - start, 250u);
        // One start time covers the block read, both writes and the status query, which together
        // must take no virtual time.
        start = Now();
        EXPECT_EQ(RxBlock(buffer.data(), 8192), 0);
        EXPECT_EQ(TxChar('x'), 0xFFFF);
        EXPECT_EQ(ComStatus, 1);
        EXPECT_STREQ(ComMsg, std::strerror(EIO));  // the error state cannot be read either
        EXPECT_EQ(TxBlock(buffer.data(), 128), 0xFFFF);
        EXPECT_EQ(RxStatus(), 0);
        // RxStatus reports its failure with its own status, 16, replacing the 1 left by the
        // writes.
        EXPECT_EQ(ComStatus, 16);
        EXPECT_EQ(Now() - start, 0u);
    }
    // The handle can still be released without the device; opening it again then fails at the
    // first step, with status 2.
    EXPECT_EQ(ReleaseCOM(), 1);
    EXPECT_EQ(OpenCOM(5, 115200, 8, 1, 0), 0);
    EXPECT_EQ(ComStatus, 2);
}

}  // namespace
