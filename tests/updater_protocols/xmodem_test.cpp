// The XMODEM-CRC run against the simulated receiver on a simulated port: chosen NAKs, silence
// and noise; time-outs pass on the port's virtual clock.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <cstdint>
#include <filesystem>

#include "image_source.h"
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

// The image shrinks or is written over after its total was taken: before the run opened it,
// or once the receiver has accepted some of its blocks or all of them. A shrink before the run
// sends the blocks wholly inside the new end; the block it cuts is not sent, neither filled up
// nor padded. A change after the run opened the image (copied over in place, truncated,
// written over with its size kept) ends the run at the next read of the file, or before EOT.
// The file is read kImageReadBlock bytes at a time (32 blocks), and what was read before the
// change is the image's own: the receiver holds the image's own blocks only, up to the end of
// the read before the change, and no EOT, and the run gives 3. A new file renamed onto the name
// leaves the open image whole: it is sent whole and the run succeeds.
TEST_F(XmodemRun, AnImageThatShrankOrChangedEndsTheRunBeforeTheBlockItCuts) {
    constexpr std::size_t kBeforeTheRun = SIZE_MAX;
    const struct {
        std::size_t size;
        ImageChange how;
        std::size_t changedSize;
        std::size_t changesAfterBlocks;
        TransferResult result;
        std::vector<std::uint8_t> received;
    } cases[] = {
        {10, ImageChange::ShrinkTo, 6, kBeforeTheRun, kTransferFileNotFound, {}},
        {300, ImageChange::ShrinkTo, 256, kBeforeTheRun, kTransferFileNotFound, Image(256)},
        {20000, ImageChange::ShrinkTo, 10000, 1, kTransferFileNotFound, Image(kImageReadBlock)},
        {65536, ImageChange::CopyOver, 65536, 156, kTransferFileNotFound,
         Image(5 * kImageReadBlock)},
        {65536, ImageChange::WriteOver, 65536, 156, kTransferFileNotFound,
         Image(5 * kImageReadBlock)},
        {65536, ImageChange::WriteOver, 65536, kImageReadBlock / 128, kTransferFileNotFound,
         Image(kImageReadBlock)},
        {300, ImageChange::WriteOver, 300, 3, kTransferFileNotFound, Padded(Image(300))},
        {65536, ImageChange::RenameOver, 65536, 156, kTransferSuccess, Image(65536)},
        {300, ImageChange::CopyOver, 300, kBeforeTheRun, kTransferSuccess, Padded(OtherImage(300))},
    };
    for (const auto& c : cases) {
        const std::string label = Describe(c.how, c.changedSize) + " after " +
                                  std::to_string(c.changesAfterBlocks) + " blocks";
        XmodemReceiver receiver;
        WriteOldImage("ZQ7APP.bin", c.size);
        dialog = MakeDialog(15);
        MakeSource(*dialog);
        const auto change = [&c] { ChangeImage("ZQ7APP.bin", c.how, c.changedSize); };
        if (c.changesAfterBlocks == kBeforeTheRun) {
            change();
        }
        line->set_peer([&](kit_test::SimSerialDevice& l, const std::vector<std::uint8_t>& bytes) {
            const std::size_t before = receiver.Blocks().size();
            l.feed(receiver.OnBytes(bytes.data(), bytes.size()));
            if (before < c.changesAfterBlocks && receiver.Blocks().size() == c.changesAfterBlocks) {
                change();
            }
        });
        line->feed_after(1, receiver.OnConnect());
        EXPECT_EQ(dialog->RunXmodemTransfer(), c.result) << label;
        EXPECT_EQ(receiver.Data(), c.received) << label;
        EXPECT_EQ(receiver.Eots(), c.result == kTransferSuccess ? 1u : 0u) << label;
        EXPECT_FALSE(line->is_open()) << label;
        if (c.result != kTransferSuccess) {
            // Only blocks of the image's own bytes went out.
            EXPECT_EQ(receiver.Blocks().size(), (c.received.size() + 127) / 128) << label;
        }
    }
}

}  // namespace
