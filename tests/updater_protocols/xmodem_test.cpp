// The XMODEM-CRC run against the simulated receiver on a simulated port: chosen NAKs, silence
// and noise; time-outs pass on the port's virtual clock.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <cstdint>
#include <filesystem>

#include "run_fixture.h"

namespace {

using testersim::XmodemReceiver;

class XmodemRun : public ::testing::Test {
protected:
    void SetUp() override { line = kit_test::SimSerialDevice::attach("COM1"); }
    void TearDown() override { line->detach(); }

    TransferResult Run(std::size_t size, XmodemReceiver& receiver) {
        folder.Write("ZQ7APP.bin", Image(size));
        return RunPrepared(receiver);
    }
    TransferResult RunPrepared(XmodemReceiver& receiver) {
        if (!dialog) {
            dialog = MakeDialog(15);
            MakeSource(*dialog);
        }
        ConnectTester(*line, receiver);
        // The receiver's request arrives just after the port has been opened (and flushed).
        line->feed_after(1, receiver.OnConnect());
        started = line->clock().now();
        return dialog->RunXmodemTransfer();
    }
    std::uint64_t Elapsed() const { return line->clock().now() - started; }

    ScratchFolder folder;
    std::shared_ptr<kit_test::SimSerialDevice> line;
    std::unique_ptr<UpdateDialog> dialog;
    std::uint64_t started = 0;
};

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> data) {
    data.resize((data.size() + 127) / 128 * 128, 0x1A);
    return data;
}

TEST_F(XmodemRun, BlockNumbersWrapAfter255) {
    XmodemReceiver receiver;
    const std::size_t size = 257 * 128 + 5;
    ASSERT_EQ(Run(size, receiver), kTransferSuccess);
    const auto& blocks = receiver.Blocks();
    ASSERT_EQ(blocks.size(), 258u);
    EXPECT_EQ(blocks[0][1], 1);
    EXPECT_EQ(blocks[0][2], 254);
    EXPECT_EQ(blocks[255][1], 0);  // the 256th block
    EXPECT_EQ(blocks[255][2], 255);
    EXPECT_EQ(blocks[256][1], 1);
    EXPECT_EQ(blocks[256][2], 254);
    EXPECT_EQ(receiver.Data(), Padded(Image(size)));
    EXPECT_EQ(dialog->m_transferred, size);
    EXPECT_EQ(receiver.Eots(), 1u);
}

TEST_F(XmodemRun, ANakResendsTheSameBlock) {
    XmodemReceiver::Options options;
    options.nakAttempts = {{2, 1}, {3, 1}, {3, 2}};
    XmodemReceiver receiver(options);
    ASSERT_EQ(Run(300, receiver), kTransferSuccess);
    const auto& blocks = receiver.Blocks();
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[1], blocks[2]);
    EXPECT_EQ(blocks[3], blocks[4]);
    EXPECT_EQ(blocks[4], blocks[5]);
    EXPECT_EQ(receiver.Data(), Padded(Image(300)));
}

TEST_F(XmodemRun, ThreeRefusedSendsOfABlockGive2) {
    XmodemReceiver::Options options;
    options.nakAttempts = {{2, 1}, {2, 2}, {2, 3}};
    XmodemReceiver receiver(options);
    EXPECT_EQ(Run(300, receiver), kTransferError);
    EXPECT_EQ(receiver.Blocks().size(), 4u);
    EXPECT_EQ(receiver.Eots(), 0u);
    EXPECT_EQ(dialog->m_transferred, 128u);
    EXPECT_FALSE(line->is_open());
}

// Every answer comes late, on the port's virtual clock: a block's acknowledgement is awaited
// for 3 s, checked between response waits of 2.5 s, so an ACK after 1.5 s and one after 2.8 s
// (in the second response wait) both accept the block at its first send.
TEST_F(XmodemRun, ALateAckStillAcceptsTheBlock) {
    for (const std::uint64_t delayMs : {1500u, 2800u}) {
        XmodemReceiver receiver;
        folder.Write("ZQ7APP.bin", Image(200));
        dialog = MakeDialog(15);
        MakeSource(*dialog);
        ConnectTester(*line, receiver, delayMs);
        line->feed_after(1, receiver.OnConnect());
        EXPECT_EQ(dialog->RunXmodemTransfer(), kTransferSuccess) << delayMs;
        EXPECT_EQ(receiver.Blocks().size(), 2u) << delayMs << ": a block was sent again";
        EXPECT_EQ(receiver.Data(), Padded(Image(200))) << delayMs;
    }
}

TEST_F(XmodemRun, StrayBytesWhileWaitingForAckAreIgnored) {
    XmodemReceiver::Options options;
    options.noiseRate = 1.0;  // stray bytes in front of every answer
    XmodemReceiver receiver(options);
    ASSERT_EQ(Run(1000, receiver), kTransferSuccess);
    EXPECT_EQ(receiver.Naks(), 0u);
    EXPECT_EQ(receiver.Data(), Padded(Image(1000)));
}

TEST_F(XmodemRun, NakWhileWaitingForTheRequestGives5) {
    XmodemReceiver::Options options;
    options.nakInsteadOfC = true;
    XmodemReceiver receiver(options);
    EXPECT_EQ(Run(300, receiver), kTransferRetriesExhausted);
    EXPECT_TRUE(line->written_bytes().empty());
    EXPECT_LT(Elapsed(), 3000u);
}

TEST_F(XmodemRun, NoRequestWithin30SecondsGives1) {
    XmodemReceiver::Options options;
    options.requestCrc = false;
    XmodemReceiver receiver(options);
    EXPECT_EQ(Run(300, receiver), kTransferTimeout);
    EXPECT_TRUE(line->written_bytes().empty());
    // Checked between whole response waits: at most one wait (ten reads) beyond the limit.
    EXPECT_GE(Elapsed(), 30000u);
    EXPECT_LE(Elapsed(), 30000u + 2600u);
}

TEST_F(XmodemRun, EotNeverAcknowledgedIsSentThreeTimesThenGives1) {
    XmodemReceiver::Options options;
    options.ackEot = false;
    XmodemReceiver receiver(options);
    EXPECT_EQ(Run(10, receiver), kTransferTimeout);
    EXPECT_EQ(receiver.Eots(), 3u);
    EXPECT_GE(Elapsed(), 3 * 5000u);
    EXPECT_EQ(receiver.Data(), Padded(Image(10)));
}

// The tester's bytes after the first EOT, each at a time counted from that EOT.
struct EotAnswerCase {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> bytes;
    std::uint32_t eots;  // EOTs sent in all
};

void PrintTo(const EotAnswerCase& c, std::ostream* os) {
    *os << c.what;
}

class EotAnswer : public XmodemRun, public ::testing::WithParamInterface<EotAnswerCase> {};

// An EOT's ACK is awaited for 5 s, checked between response waits of up to 2.5 s: a stray byte
// ends the second wait at 4.2 s, inside the limit, so a third one takes the ACK at 4.6 s; after
// two silent waits (5 s) the EOT goes again, and an ACK at 5.2 s answers the second one.
TEST_P(EotAnswer, IsAwaitedFor5Seconds) {
    const EotAnswerCase& c = GetParam();
    XmodemReceiver::Options options;
    options.ackEot = false;
    XmodemReceiver receiver(options);
    folder.Write("ZQ7APP.bin", Image(10));
    dialog = MakeDialog(15);
    MakeSource(*dialog);
    line->set_peer([&](kit_test::SimSerialDevice& device, const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t before = receiver.Eots();
        device.feed(receiver.OnBytes(bytes.data(), bytes.size()));
        if (before == 0 && receiver.Eots() == 1) {
            for (const auto& [at, byte] : c.bytes) {
                device.feed_after(at, {byte});
            }
        }
    });
    line->feed_after(1, receiver.OnConnect());
    EXPECT_EQ(dialog->RunXmodemTransfer(), kTransferSuccess);
    EXPECT_EQ(receiver.Eots(), c.eots);
    EXPECT_EQ(receiver.Data(), Padded(Image(10)));
}

INSTANTIATE_TEST_SUITE_P(Cases, EotAnswer,
                         ::testing::Values(EotAnswerCase{"a stray byte at 4.2 s, the ACK at 4.6 s",
                                                         {{4200, 'C'}, {4600, 0x06}},
                                                         1},
                                           EotAnswerCase{"the ACK at 5.2 s", {{5200, 0x06}}, 2}));

// The image shrinks after its total was taken: before the run, or once the receiver has
// accepted a block (past what the stream had read ahead, 4 KiB at a time). The blocks wholly
// inside the new end go out; the block it cuts is not sent, neither filled up nor padded, and
// no EOT follows: the run gives 3.
TEST_F(XmodemRun, AnImageThatShrankEndsTheRunAtTheBlockItCuts) {
    const struct {
        std::size_t size;
        std::size_t shrunkTo;
        std::size_t shrinksAfterBlocks;  // SIZE_MAX: before the run
    } cases[] = {
        {10, 6, SIZE_MAX},
        {300, 256, SIZE_MAX},
        {20000, 10000, 1},
    };
    for (const auto& c : cases) {
        XmodemReceiver receiver;
        folder.Write("ZQ7APP.bin", Image(c.size));
        dialog = MakeDialog(15);
        MakeSource(*dialog);
        const auto shrink = [&c] { std::filesystem::resize_file("ZQ7APP.bin", c.shrunkTo); };
        if (c.shrinksAfterBlocks == SIZE_MAX) {
            shrink();
        }
        line->set_peer([&](kit_test::SimSerialDevice& l, const std::vector<std::uint8_t>& bytes) {
            const std::size_t before = receiver.Blocks().size();
            l.feed(receiver.OnBytes(bytes.data(), bytes.size()));
            if (before < c.shrinksAfterBlocks && receiver.Blocks().size() == c.shrinksAfterBlocks) {
                shrink();
            }
        });
        line->feed_after(1, receiver.OnConnect());
        EXPECT_EQ(dialog->RunXmodemTransfer(), kTransferFileNotFound) << c.shrunkTo;
        const std::size_t wholeBlocks = c.shrunkTo / 128;
        EXPECT_EQ(receiver.Blocks().size(), wholeBlocks) << c.shrunkTo;
        EXPECT_EQ(receiver.Data(), Image(wholeBlocks * 128)) << c.shrunkTo;
        EXPECT_EQ(receiver.Eots(), 0u) << c.shrunkTo;
        EXPECT_EQ(dialog->m_transferred, wholeBlocks * 128) << c.shrunkTo;
        EXPECT_FALSE(line->is_open()) << c.shrunkTo;
    }
}

}  // namespace
