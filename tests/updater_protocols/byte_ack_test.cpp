// The byte-acknowledged run on a simulated port, which records the parity of every byte.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <wx/stattext.h>

#include <cstdint>
#include <filesystem>
#include <set>

#include "image_source.h"
#include "run_fixture.h"

namespace {

using testersim::ByteAckTester;

constexpr std::uint8_t kNone = NOPARITY, kOdd = ODDPARITY, kEven = EVENPARITY, kMark = MARKPARITY,
                       kSpace = SPACEPARITY;

class ByteAckRun : public ::testing::Test {
protected:
    void SetUp() override { line = kit_test::SimSerialDevice::attach("COM1"); }
    void TearDown() override { line->detach(); }

    // Runs row `row` with an image of `size` bytes, in the file of that row, against the tester.
    TransferResult Run(UpdateType row, const char* file, std::size_t size, ByteAckTester& tester) {
        folder.Write(file, Image(size));
        dialog = MakeDialog(row);
        MakeSource(*dialog);
        ConnectTester(*line, tester);
        return dialog->RunByteAckTransfer();
    }

    ScratchFolder folder;
    std::shared_ptr<kit_test::SimSerialDevice> line;
    std::unique_ptr<UpdateDialog> dialog;
};

struct FrameCase {
    UpdateType row;
    const char* file;
    std::uint8_t command;
    std::uint8_t portParity;
    std::uint8_t firstByteParity;
    bool lengthText;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << "row " << c.row;
}

class ByteAckFrames : public ByteAckRun, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(ByteAckFrames, SendsFramesLengthAndDataWithTheParityOfEachByte) {
    const FrameCase c = GetParam();
    ByteAckTester tester({c.lengthText, 3});
    ASSERT_EQ(Run(c.row, c.file, 3, tester), kTransferSuccess);

    const std::uint8_t cmd = c.command;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> expected;  // byte, parity
    expected.push_back({cmd, c.firstByteParity});
    expected.push_back({0x01, c.portParity});
    expected.push_back({static_cast<std::uint8_t>(cmd + 1), c.portParity});
    if (c.lengthText) {
        expected.push_back({'3', c.portParity});
        expected.push_back({0x00, c.portParity});
    }
    for (std::uint8_t b : Image(3)) {
        expected.push_back({b, c.portParity});
    }
    expected.push_back({cmd, c.firstByteParity});
    expected.push_back({0x02, c.portParity});
    expected.push_back({static_cast<std::uint8_t>(cmd + 2), c.portParity});

    std::vector<std::pair<std::uint8_t, std::uint8_t>> seen;
    for (const kit_test::WrittenByte& w : line->written()) {
        seen.push_back({w.value, w.parity});
        EXPECT_EQ(w.baud, 115200u);
        EXPECT_EQ(w.data_bits, 8);
        EXPECT_EQ(w.stop_bits, ONESTOPBIT);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(tester.Data(), Image(3));
    EXPECT_TRUE(tester.Finished());
    EXPECT_FALSE(line->is_open());
    EXPECT_EQ(dialog->m_transferred, 3u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ByteAckFrames,
                         ::testing::Values(FrameCase{0, "RSN520.bin", 0x80, kEven, kEven, true},
                                           FrameCase{1, "PLK310.bin", 0x80, kSpace, kMark, false},
                                           FrameCase{2, "ZQ6300.bin", 0xC0, kEven, kOdd, false},
                                           FrameCase{19, "srec.0", 0x80, kEven, kEven, true}));

TEST_F(ByteAckRun, LengthTextIsTheDecimalTotalAndAnEmptyImageSendsNoData) {
    for (std::size_t size : {std::size_t{1234}, std::size_t{0}}) {
        line->clear_written();
        ByteAckTester tester;
        ASSERT_EQ(Run(0, "RSN520.bin", size, tester), kTransferSuccess) << size;
        EXPECT_EQ(tester.LengthText(), std::to_string(size));
        EXPECT_EQ(tester.Data().size(), size);
        const std::vector<std::uint8_t> bytes = line->written_bytes();
        // Start frame, the digits and their 0x00, the data, the end frame: nothing else.
        ASSERT_EQ(bytes.size(), 3 + tester.LengthText().size() + 1 + size + 3);
        EXPECT_EQ(bytes[3 + tester.LengthText().size()], 0x00);
    }
}

TEST_F(ByteAckRun, ProgressIsDrawnEvery148Bytes) {
    ByteAckTester tester({false, 300});
    std::set<std::string> shownWhileSending;
    line->set_peer([&](kit_test::SimSerialDevice& l, const std::vector<std::uint8_t>& bytes) {
        if (tester.Data().size() < 300) {
            shownWhileSending.insert(dialog->m_transferredValue->GetLabel().ToStdString());
        }
        const testersim::Bytes answer = tester.OnBytes(bytes.data(), bytes.size());
        l.feed(answer);
    });
    folder.Write("PLK310.bin", Image(300));
    dialog = MakeDialog(1);
    MakeSource(*dialog);
    ASSERT_EQ(dialog->RunByteAckTransfer(), kTransferSuccess);
    EXPECT_EQ(shownWhileSending, (std::set<std::string>{"0", "148", "296"}));
    EXPECT_EQ(dialog->m_transferredValue->GetLabel(), "300");
}

struct AnswerCase {
    const char* what;
    long faultAt;  // index of the answer replaced (0: start frame)
    int answer;    // -1: none at all
    TransferResult result;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.what;
}

class ByteAckAnswers : public ByteAckRun, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ByteAckAnswers, AWrongOrMissingAnswerEndsTheRun) {
    const AnswerCase c = GetParam();
    ByteAckTester::Options options;
    options.faultAt = c.faultAt;
    options.wrongAnswer = c.answer;
    ByteAckTester tester(options);
    // Answers: 0 start frame, 1 length text, 2..11 data bytes, 12 end frame.
    EXPECT_EQ(Run(0, "RSN520.bin", 10, tester), c.result) << c.what;
    EXPECT_FALSE(line->is_open()) << "the port is released after every outcome";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ByteAckAnswers,
    ::testing::Values(AnswerCase{"start frame answered 0x06", 0, 0x06, kTransferTimeout},
                      AnswerCase{"length text unanswered", 1, -1, kTransferTimeout},
                      AnswerCase{"first data byte answered 0x06", 2, 0x06, kTransferError},
                      AnswerCase{"last data byte unanswered", 11, -1, kTransferError},
                      AnswerCase{"end frame answered 0xFF", 12, 0xFF, kTransferTimeout}));

// Every answer comes late, on the port's virtual clock. A response wait is ten one-byte reads
// of 250 ms: an answer after 2.3 s, in the tenth, is still heard, one after 2.6 s is not.
TEST_F(ByteAckRun, AnAnswerIsAwaitedForTenReads) {
    const struct {
        std::uint64_t delayMs;
        TransferResult result;
    } cases[] = {{2300, kTransferSuccess}, {2600, kTransferTimeout}};
    for (const auto& c : cases) {
        line->clear_written();
        ByteAckTester tester;
        folder.Write("RSN520.bin", Image(2));
        dialog = MakeDialog(0);
        MakeSource(*dialog);
        ConnectTester(*line, tester, c.delayMs);
        EXPECT_EQ(dialog->RunByteAckTransfer(), c.result) << c.delayMs;
        EXPECT_EQ(tester.Finished(), c.result == kTransferSuccess) << c.delayMs;
    }
}

TEST_F(ByteAckRun, PortIndex255IsPortZeroWhichCannotBeOpened) {
    folder.Write("RSN520.bin", Image(4));
    dialog = MakeDialog(0, 255);
    MakeSource(*dialog);
    EXPECT_EQ(dialog->RunByteAckTransfer(), kTransferComPortFailed);
    EXPECT_EQ(line->open_count(), 0);
}

TEST_F(ByteAckRun, ThePortFailingToReopenInsideAFrameGives4) {
    ByteAckTester tester;
    folder.Write("RSN520.bin", Image(4));
    dialog = MakeDialog(0);
    MakeSource(*dialog);
    line->set_peer([](kit_test::SimSerialDevice& l, const std::vector<std::uint8_t>&) {
        // The frame's first byte is out; the open for the rest of the frame fails.
        l.fail(kit_test::CommCall::CreateFile, ENOENT, 1);
    });
    EXPECT_EQ(dialog->RunByteAckTransfer(), kTransferComPortFailed);
    EXPECT_EQ(line->written_bytes(), (std::vector<std::uint8_t>{0x80}));
}

TEST_F(ByteAckRun, MissingImageGives3) {
    dialog = MakeDialog(2);
    MakeSource(*dialog);
    EXPECT_EQ(dialog->RunByteAckTransfer(), kTransferFileNotFound);
    EXPECT_TRUE(line->written_bytes().empty());
}

// The image shrinks or is written over after its total was taken: before the run opened it,
// or once the tester has taken some of its bytes or all of them. A change before the run is the
// image the run opens: a shrunk one is sent up to its new end. A change after the run opened
// the image (copied over in place, truncated, written over with its size kept) ends the run at
// the next read of the file, or before the end frame. The file is read kImageReadBlock bytes at
// a time, and what was read before the change is the image's own: the tester holds the image's
// own bytes only, up to the end of the block read before the change, nothing in their place and
// no end frame, and the run gives 3. A new file renamed onto the name leaves the open image
// whole: it is sent whole and the run succeeds.
TEST_F(ByteAckRun, AnImageThatShrankOrChangedEndsTheRunWithItsOwnBytes) {
    constexpr std::size_t kBeforeTheRun = SIZE_MAX;
    const struct {
        std::size_t size;
        ImageChange how;
        std::size_t changedSize;
        std::size_t changesAfter;  // data bytes the tester has taken
        TransferResult result;
        std::vector<std::uint8_t> received;
    } cases[] = {
        {10, ImageChange::ShrinkTo, 6, kBeforeTheRun, kTransferFileNotFound, Image(6)},
        {10, ImageChange::ShrinkTo, 0, kBeforeTheRun, kTransferFileNotFound, {}},
        {20000, ImageChange::ShrinkTo, 10000, 100, kTransferFileNotFound, Image(kImageReadBlock)},
        {20000, ImageChange::CopyOver, 20000, 5000, kTransferFileNotFound,
         Image(2 * kImageReadBlock)},
        {20000, ImageChange::WriteOver, 20000, 5000, kTransferFileNotFound,
         Image(2 * kImageReadBlock)},
        {20000, ImageChange::WriteOver, 20000, 2 * kImageReadBlock, kTransferFileNotFound,
         Image(2 * kImageReadBlock)},
        {300, ImageChange::WriteOver, 300, 300, kTransferFileNotFound, Image(300)},
        {20000, ImageChange::RenameOver, 20000, 5000, kTransferSuccess, Image(20000)},
        {300, ImageChange::CopyOver, 300, kBeforeTheRun, kTransferSuccess, OtherImage(300)},
    };
    for (const auto& c : cases) {
        const std::string label =
            Describe(c.how, c.changedSize) + " after " + std::to_string(c.changesAfter);
        line->clear_written();
        ByteAckTester tester({false, static_cast<std::uint32_t>(c.size)});
        WriteOldImage("ZQ6300.bin", c.size);
        dialog = MakeDialog(2);
        MakeSource(*dialog);
        const auto change = [&c] { ChangeImage("ZQ6300.bin", c.how, c.changedSize); };
        if (c.changesAfter == kBeforeTheRun) {
            change();
        }
        line->set_peer([&](kit_test::SimSerialDevice& l, const std::vector<std::uint8_t>& bytes) {
            const std::size_t before = tester.Data().size();
            l.feed(tester.OnBytes(bytes.data(), bytes.size()));
            if (before < c.changesAfter && tester.Data().size() == c.changesAfter) {
                change();
            }
        });
        EXPECT_EQ(dialog->RunByteAckTransfer(), c.result) << label;
        EXPECT_EQ(tester.Data(), c.received) << label;
        EXPECT_FALSE(line->is_open()) << label;
        if (c.result == kTransferSuccess) {
            EXPECT_TRUE(tester.Finished()) << label;
        } else {
            // The start frame and the image's bytes: no filler, no end frame.
            EXPECT_FALSE(tester.Finished()) << label;
            EXPECT_EQ(tester.Frames().size(), 1u) << label;
            EXPECT_EQ(line->written_bytes().size(), 3 + c.received.size()) << label;
        }
    }
}

}  // namespace
