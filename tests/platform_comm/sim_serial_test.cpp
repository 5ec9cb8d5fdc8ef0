// The simulated port through the Windows-style calls, as the other suites use it.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/comm_api.h"
#include "platform/tick_count.h"
#include "sim_serial_device.h"

namespace {

using kit_test::CommCall;

class SimPort : public testing::Test {
protected:
    // The device is already attached by then, as member initialisers run before SetUp. The
    // time-outs give a one-byte read 100 + 150 = 250 ms.
    void SetUp() override {
        h_ = CreateFileA("\\\\.\\COM9", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
        ASSERT_NE(h_, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS timeouts{100, 100, 150, 100, 150};
        ASSERT_TRUE(SetCommTimeouts(h_, &timeouts));
    }
    void TearDown() override {
        // A test that reopens the port may end with an invalid handle, which must not be closed.
        // The device is detached last, after its handle is gone.
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
        sim_->detach();
    }

    std::shared_ptr<kit_test::SimSerialDevice> sim_ = kit_test::SimSerialDevice::attach("COM9");
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

TEST_F(SimPort, IsExclusiveAndSurvivesReopening) {
    // Access 0 asks for neither reading nor writing, and the port is refused all the same while
    // `h_` holds it.
    EXPECT_EQ(CreateFileA("\\\\.\\COM9", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(CloseHandle(h_));
        h_ = CreateFileA("\\\\.\\COM9", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h_, INVALID_HANDLE_VALUE);
    }
    // One open in SetUp and 50 in the loop; the refused one is not counted.
    EXPECT_EQ(sim_->open_count(), 51);
}

TEST_F(SimPort, UnpluggedItFailsEveryCallAndWaitsOnlyInOneByteReads) {
    sim_->unplug();
    // The waits below pass on the device's own clock, so they can be checked to the exact
    // millisecond.
    const uint64_t start = sim_->clock().now();
    char buffer[64];
    DWORD n = 1;
    EXPECT_FALSE(ReadFile(h_, buffer, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(sim_->clock().now() - start, 250u);
    EXPECT_FALSE(ReadFile(h_, buffer, sizeof buffer, &n, nullptr));
    EXPECT_FALSE(WriteFile(h_, "x", 1, &n, nullptr));
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(h_, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EIO));
    // Still 250: the block read, the write and the status call added no time to the one-byte read.
    EXPECT_EQ(sim_->clock().now() - start, 250u);
    EXPECT_TRUE(CloseHandle(h_));
    // Closing worked without the device, but the name no longer leads anywhere. `h_` becomes
    // invalid here, so TearDown skips it.
    h_ = CreateFileA("\\\\.\\COM9", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h_, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
}

TEST_F(SimPort, PeerAnswersEachWrite) {
    // The peer gets the bytes of a write and feeds back each one plus 1, so "AB" is answered with
    // "BC". The two replies are fed singly, yet one read collects both.
    sim_->set_peer([](kit_test::SimSerialDevice& device, const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) {
            device.feed(std::vector<uint8_t>{static_cast<uint8_t>(b + 1)});
        }
    });
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h_, "AB", 2, &n, nullptr));
    char reply[4] = {};
    ASSERT_TRUE(ReadFile(h_, reply, 2, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(reply, 2), "BC");
}

TEST_F(SimPort, ReadsThatWaitMoveTheTickCounterInstead) {
    const uint32_t start = GetTickCount();
    // Both delays count from now, so the bytes arrive in order of time and not of these calls: 'y'
    // at 20, 'x' at 1000.
    sim_->feed_after(1000, {'x'});
    sim_->feed_after(20, {'y'});
    char buffer[8];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h_, buffer, 1, &n, nullptr));  // 'y' arrives first
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(buffer[0], 'y');
    EXPECT_EQ(GetTickCount() - start, 20u);
    ASSERT_TRUE(ReadFile(h_, buffer, 1, &n, nullptr));  // one-byte total: 250 ms
    // A time-out is a success with no bytes, not a failure. The read began at 20 and ended at 20 +
    // 250 = 270.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetTickCount() - start, 270u);
    // 'x' at 1000, within this read's 950 ms total; then 100 ms without a byte end it.
    ASSERT_TRUE(ReadFile(h_, buffer, 8, &n, nullptr));
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(buffer[0], 'x');
    // The read began at 270 and could have lasted to 270 + 950 = 1220, but the interval after 'x'
    // ends it at 1000 + 100.
    EXPECT_EQ(GetTickCount() - start, 1100u);
}

TEST_F(SimPort, LinesFollowTheTestAndTheLoopBack) {
    DWORD status = 0;
    sim_->set_cts(true);
    sim_->set_dcd(true);
    ASSERT_TRUE(GetCommModemStatus(h_, &status));
    EXPECT_EQ(status, MS_CTS_ON | MS_RLSD_ON);

    // From here DSR follows the DTR that the program sets itself, as with the two pins joined.
    sim_->set_dtr_dsr_loopback(true);
    ASSERT_TRUE(EscapeCommFunction(h_, CLRDTR));
    ASSERT_TRUE(GetCommModemStatus(h_, &status));
    EXPECT_EQ(status & MS_DSR_ON, 0u);
    ASSERT_TRUE(EscapeCommFunction(h_, SETDTR));
    ASSERT_TRUE(GetCommModemStatus(h_, &status));
    EXPECT_EQ(status & MS_DSR_ON, MS_DSR_ON);

    ASSERT_TRUE(EscapeCommFunction(h_, SETBREAK));
    EXPECT_TRUE(sim_->break_on());
    ASSERT_TRUE(EscapeCommFunction(h_, CLRRTS));
    EXPECT_FALSE(sim_->rts());
}

TEST_F(SimPort, InjectedFailuresLastTheirCount) {
    sim_->fail(CommCall::GetCommModemStatus, EPIPE, 2);
    DWORD status = 0;
    EXPECT_FALSE(GetCommModemStatus(h_, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
    EXPECT_FALSE(GetCommModemStatus(h_, &status));
    // The count of 2 is used up, so the third call succeeds without any reset.
    EXPECT_TRUE(GetCommModemStatus(h_, &status));
}

}  // namespace
