// The Windows-style calls over a real pseudo-terminal and over an in-process device.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "cpu_time.h"
#include "platform/comm_api.h"
#include "platform/comm_device.h"
#include "pty_port.h"
#include "sim_serial_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds in field order: read interval, read per byte, read constant, write per byte, write
// constant. A one-byte read may so last 100 * 1 + 150 = 250 ms, and one of 8192 bytes 100 * 8192 +
// 150 = 819350 ms.
constexpr COMMTIMEOUTS kDriverTimeouts{100, 100, 150, 100, 150};

// Opens with share mode 0 and without the overlapped flag, so reads and writes block until they
// finish or time out. The caller owns the handle and has to close it.
HANDLE Open(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string SystemText(DWORD code) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text itself and stores its
    // address in `text`, which is why a pointer to the pointer is passed under the cast and the
    // size is 0.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
        nullptr);
    // The text is copied before LocalFree releases the buffer. A length of 0 means failure and
    // gives an empty string.
    std::string result = length != 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    return result;
}

class PtyCalls : public testing::Test {
protected:
    // Stands behind the name COM4. The fixture is built anew for each test, so a line hung up in
    // one test does not reach the next.
    kit_test::PtyPort pty_{4};
};

TEST_F(PtyCalls, SecondOpenOfAPortInUseFailsWithBusy) {
    HANDLE first = Open("\\\\.\\COM4");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The first handle is still open here. The refused open leaves EBUSY as the last error, which
    // is read before another port call can replace it.
    EXPECT_EQ(Open("\\\\.\\COM4"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
    EXPECT_EQ(SystemText(GetLastError()), "Device or resource busy");
    ASSERT_TRUE(CloseHandle(first));
    // Released, the port opens again.
    HANDLE again = Open("\\\\.\\COM4");
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(PtyCalls, MissingLinkIsNoSuchFile) {
    // The fixture makes port 4 alone, so nothing stands behind this name.
    EXPECT_EQ(Open("\\\\.\\COM77"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
}

TEST_F(PtyCalls, StateReadsBackWhatWasAppliedAlthoughThePtyForces8N) {
    HANDLE h = Open("\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB dcb{};
    // Starting from the current state keeps the fields that the test does not set.
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = 31250;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(h, &dcb));
    // This looks at the terminal itself, past the calls under test. The rate and stop bits took
    // hold, but 7 data bits and even parity did not.
    const kit_test::PtyLineSettings line = pty_.line_settings();
    EXPECT_EQ(line.baud, 31250u);
    EXPECT_TRUE(line.two_stop_bits);
    EXPECT_EQ(line.data_bits, 8);
    EXPECT_FALSE(line.parity);

    DCB back{};
    ASSERT_TRUE(GetCommState(h, &back));
    // The terminal runs 8 bits without parity, so 7 and even cannot be derived from it: the calls
    // have to remember what was applied.
    EXPECT_EQ(back.ByteSize, 7);
    EXPECT_EQ(back.Parity, EVENPARITY);

    COMMCONFIG config{};
    // The size goes both ways. One byte too few makes the call fail and store the size it needs,
    // which the second call then passes back unchanged.
    DWORD size = sizeof(COMMCONFIG) - 1;
    EXPECT_FALSE(GetCommConfig(h, &config, &size));
    EXPECT_EQ(size, 52u);
    ASSERT_TRUE(GetCommConfig(h, &config, &size));
    EXPECT_EQ(config.dcb.BaudRate, 31250u);
    EXPECT_EQ(config.dcb.ByteSize, 7);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(PtyCalls, LinesOfAPtyFailWithTheSystemError) {
    HANDLE h = Open("\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD status = 0;
    // A pseudo-terminal has no modem lines, so the system's own error for an unsupported request
    // comes through.
    EXPECT_FALSE(GetCommModemStatus(h, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOTTY));
    EXPECT_FALSE(EscapeCommFunction(h, SETDTR));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOTTY));
    // 99 is no function code. It gives EINVAL, not the ENOTTY of a valid code that the terminal
    // cannot carry out.
    EXPECT_FALSE(EscapeCommFunction(h, 99));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(PtyCalls, AHungUpLineFailsReadsAndWritesAtOnce) {
    HANDLE h = Open("\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS timeouts = kDriverTimeouts;
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
    pty_.hang_up();

    char buffer[8192];
    // Starts at 1 so that the check for 0 shows the failing call really stored its count.
    DWORD got = 1;
    const auto start = Clock::now();
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));  // would wait 819 s
    // The bound is loose enough for a busy machine, yet far below the 819 s that a read waiting
    // for its total would take.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));

    DWORD written = 0;
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(CloseHandle(h));
}

// Unlike the block read above, a one-byte read keeps its full wait on a vanished line, so a loop
// that polls byte by byte keeps its pace. Four rounds show that the wait does not happen just the
// first time.
TEST_F(PtyCalls, AOneByteReadOfAHungUpLineFailsOnlyAfterItsTimeOutEveryTime) {
    HANDLE h = Open("\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS timeouts = kDriverTimeouts;
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
    pty_.hang_up();

    // Four waits make up about one second of wall time, so the limit below is about a quarter of a
    // second of this thread's CPU time.
    const double cpu_before = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (int call = 0; call < 4; ++call) {
        const auto read_start = Clock::now();
        char byte = 0;
        DWORD got = 1;
        EXPECT_FALSE(ReadFile(h, &byte, 1, &got, nullptr)) << call;
        // A millisecond clock rounds the start down: the wait is 250 ms less part of one.
        EXPECT_GE(Clock::now() - read_start, std::chrono::microseconds(249000)) << call;
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
        // The other calls of a polling loop fail at once, as the line is gone.
        DWORD errors = 0;
        COMSTAT stat{};
        EXPECT_FALSE(ClearCommError(h, &errors, &stat));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
        DWORD modem = 0;
        EXPECT_FALSE(GetCommModemStatus(h, &modem));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Sleeping costs next to nothing; only a loop that spins comes near the wall time.
    EXPECT_LT(ThreadCpuSeconds() - cpu_before, 0.25 * wall);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(PtyCalls, ReadReturnsWhatArrivedOnceTheIntervalPasses) {
    HANDLE h = Open("\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS timeouts = kDriverTimeouts;
    ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
    // Three bytes never fill the 8192 asked for, so the read ends by the 100 ms interval after the
    // last byte, and it ends as a success.
    pty_.send("abc");
    char buffer[8192];
    DWORD got = 0;
    const auto start = Clock::now();
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));  // total would be 819 s
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(std::string(buffer, got), "abc");
    // Fails if the read hands over the bytes at once without waiting for more.
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
    EXPECT_LT(elapsed, std::chrono::seconds(60));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(HandleCalls, ClosedOrMadeUpHandlesFailWithBadHandle) {
    kit_test::PtyPort pty(6);
    HANDLE h = Open("\\\\.\\COM6");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));
    DCB dcb{};
    // `h` now holds the value of a closed handle, and no port was opened since that could have
    // taken it over. The cast gives the three list elements one type, without which the loop would
    // not compile.
    for (HANDLE bad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        EXPECT_FALSE(GetCommState(bad, &dcb));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
        EXPECT_FALSE(CloseHandle(bad));
    }
}

TEST(SystemTexts, FormatMessageGivesTheErrnoTextIntoEitherBuffer) {
    EXPECT_EQ(SystemText(ENOENT), "No such file or directory");
    // Four bytes cannot hold the 25 characters of this text, and the call then returns 0, not the
    // length of a shortened text.
    char small[4];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ENOENT, 0, small, sizeof small,
                             nullptr),
              0u);
    // With room enough the result is the length without the terminating zero, 18 for this text.
    char large[128];
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, EIO, 0, large, sizeof large, nullptr),
        18u);
    EXPECT_STREQ(large, "Input/output error");
}

TEST(Registry, AnInProcessDeviceWinsOverTheLinkUntilUnregistered) {
    kit_test::PtyPort pty(7);
    // Attached in lower case and opened in upper case: the case of the name does not matter. The
    // pseudo-terminal for the same number exists at the same time.
    auto sim = kit_test::SimSerialDevice::attach("com7");
    HANDLE h = Open("\\\\.\\COM7");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(sim->is_open());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "hi", 2, &written, nullptr));
    EXPECT_EQ(sim->written_bytes(), (std::vector<uint8_t>{'h', 'i'}));
    ASSERT_TRUE(CloseHandle(h));

    sim->detach();
    h = Open("\\\\.\\COM7");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Still 1, so the second open went past the detached device, and the bytes below arrive at the
    // pseudo-terminal.
    EXPECT_EQ(sim->open_count(), 1);
    ASSERT_TRUE(WriteFile(h, "hi", 2, &written, nullptr));
    EXPECT_EQ(pty.receive(2, 30000), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
