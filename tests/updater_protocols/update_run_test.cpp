// The update run and its boxes: texts as the user reads them, captions, styles, and the dialog
// left ready for another attempt after a failure.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <filesystem>

#include "child_process.h"
#include "fifo_watch.h"
#include "run_fixture.h"

namespace {

const long kErrorStyle = 0x205;    // OK, error icon, centred
const long kSuccessStyle = 0x805;  // OK, information icon, centred

struct TextCase {
    TransferResult code;
    const char* text;  // as the user reads it: the code page's bullet 0x95 shows as U+2022
};

TEST(ResultBoxes, EachFailureClassShowsItsWholeText) {
    ScratchFolder folder;
    auto dialog = MakeDialog(3);
    const TextCase cases[] = {
        {1,
         "A timeout on the COM port has occurred.  Check to see\n"
         "that the cable is connected securely between the test\n"
         "unit and the PC COM Port you are attempting to use.\n"
         "\n"
         "Make sure the cable is connected to the port you have chosen.\n"
         "\n"
         "Check that there are two solid black horizontal lines on\n"
         "the display of the tester, or a message 'Waiting for host'.\n"
         "If not, turn the tester off, then, while holding down the\n"
         "CANCEL and ENTER keys on the tester, turn the tester on.\n"
         "\n"
         "If the two solid black lines do not appear on the tester's\n"
         "display there is a problem with the tester.\n"
         "Call Vantrel at (555) 014-2297 for instructions and an\n"
         "RMA for returning your tester for service."},
        {2,
         "A transfer error has occured during programming.\n"
         "Possible problems are:\n"
         "\n"
         "\u2022 A loose COM cable.\n"
         "\u2022 A bad COM cable.\n"
         "\u2022 An invalid or faulty COM port.\n"
         "\u2022 A faulty tester."},
        {3,
         "The file used to program the tester has not been found.\n"
         "This renders the update disk unusable.\n"
         "\n"
         "Call Vantrel at (555) 014-2297 for a usable update disk."},
        {4,
         "The COM port you chose failed to initialize.\n"
         "Either the port is already in use on this PC, does not\n"
         "exist, or the port is malfunctioning.\n"
         "\n"
         "Try choosing another COM port to program the tester\n"
         "(make sure you reconnect the cable to the new port) or\n"
         "try using another PC to program your tester."},
        {5,
         "The transfer ran out of retries.\n"
         "This suggests the communications between the PC and the\n"
         "tester are not reliable:\n"
         "\n"
         "\u2022 Check the cable and possibly try another.\n"
         "\u2022 Consider moving to an electromagnetically quieter environment."},
        {6,
         "The transfer failed to synchronize correctly.\n"
         "This suggests the communications between the PC and the\n"
         "tester are not reliable:\n"
         "\n"
         "\u2022 Check the cable and possibly try another.\n"
         "\u2022 Check the type of tester connected supports the protocol.\n"
         "\u2022 Consider moving to an electromagnetically quieter environment."},
        {7,
         "The transfer failed to start correctly.\n"
         "This suggests the communications between the PC and the\n"
         "tester are not reliable:\n"
         "\n"
         "\u2022 Check the cable and possibly try another.\n"
         "\u2022 Check the type of tester connected supports the protocol.\n"
         "\u2022 Consider moving to an electromagnetically quieter environment."},
        {8,
         "The transfer failed to provide the right amount of data.\n"
         "This suggests the communications between the PC and the\n"
         "tester are not reliable:\n"
         "\n"
         "\u2022 Check the type of tester connected supports the protocol."},
        {9,
         "The transfer failed to finish correctly.\n"
         "This suggests the communications between the PC and the\n"
         "tester are not reliable:\n"
         "\n"
         "\u2022 Check the type of tester connected supports the protocol."},
    };
    for (const TextCase& c : cases) {
        BoxRecorder boxes;
        dialog->ReportError(c.code);
        ASSERT_EQ(boxes.boxes().size(), 1u) << c.code;
        const SeenBox& box = boxes.boxes()[0];
        EXPECT_EQ(box.message, c.text) << c.code;
        EXPECT_EQ(box.caption, "ZQ-7100 Boot Update");
        EXPECT_EQ(box.style, kErrorStyle);
    }
}

TEST(ResultBoxes, UnknownCodesAreNamedInUnsignedDecimalAndZeroShowsNothing) {
    ScratchFolder folder;
    auto dialog = MakeDialog(3);
    BoxRecorder boxes;
    dialog->ReportError(0);
    dialog->ReportError(12);
    dialog->ReportError(-1);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    const char* tail =
        ").\n\nPlease report this error to Vantrel on (555) 014-2297 for assistance.";
    EXPECT_EQ(boxes.boxes()[0].message, std::string("An unknown error has occurred (12") + tail);
    EXPECT_EQ(boxes.boxes()[1].message,
              std::string("An unknown error has occurred (4294967295") + tail);
}

TEST(ResultBoxes, SuccessBoxCarriesTheRowTitle) {
    ScratchFolder folder;
    auto dialog = MakeDialog(19);
    BoxRecorder boxes;
    dialog->ReportSuccess();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message, "Your Test Unit has been successfully upgraded!");
    EXPECT_EQ(boxes.boxes()[0].caption, "RSN-520 Update");
    EXPECT_EQ(boxes.boxes()[0].style, kSuccessStyle);
}

TEST(UpdateRun, AFailedRunReportsOnceAndLeavesTheDialogReadyForAnotherAttempt) {
    ScratchFolder folder;
    // A tester that never answers.
    auto line = kit_test::SimSerialDevice::attach("COM1");
    // Row 19 without its file: the run is the byte-acknowledged one of row 0, under its title.
    auto dialog = MakeDialog(19);
    wxCommandEvent press(wxEVT_BUTTON, ID_UPDATE);
    {
        BoxRecorder boxes;
        dialog->GetEventHandler()->ProcessEvent(press);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].message.rfind("The file used to program the tester", 0), 0u);
        EXPECT_EQ(boxes.boxes()[0].caption, "RSN-520 Update");
    }
    EXPECT_EQ(dialog->m_source, nullptr);
    EXPECT_TRUE(dialog->m_updateButton->IsEnabled());
    EXPECT_EQ(dialog->m_transferredValue->GetLabel(), "0");

    // The file appears; the next attempt measures it afresh and gets further, to the tester.
    folder.Write("srec.0", Image(1234));
    BoxRecorder boxes;
    dialog->GetEventHandler()->ProcessEvent(press);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message.rfind("A timeout on the COM port has occurred.", 0), 0u)
        << boxes.boxes()[0].message;
    EXPECT_EQ(line->written_bytes(), (std::vector<std::uint8_t>{0x80, 0x01, 0x81}));
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "1234");
    EXPECT_FALSE(line->is_open());
    line->detach();
}

// Presses Update on `row` with a tester of the row's protocol on COM1, ready to take an image;
// expects the run to end in the file-not-found box with nothing sent to the tester.
void ExpectTheImageRefused(UpdateType row, const char* file) {
    auto line = kit_test::SimSerialDevice::attach("COM1");
    testersim::ByteAckTester byteAck;
    testersim::XmodemReceiver xmodem;
    if (row == 0) {
        ConnectTester(*line, byteAck);
    } else {
        ConnectTester(*line, xmodem);
        line->feed_after(1, xmodem.OnConnect());
    }
    auto dialog = MakeDialog(row);
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "(Unknown)") << file;
    BoxRecorder boxes;
    wxCommandEvent press(wxEVT_BUTTON, ID_UPDATE);
    dialog->GetEventHandler()->ProcessEvent(press);
    ASSERT_EQ(boxes.boxes().size(), 1u) << file;
    EXPECT_EQ(boxes.boxes()[0].message.rfind("The file used to program the tester", 0), 0u)
        << file << ": " << boxes.boxes()[0].message;
    EXPECT_TRUE(line->written_bytes().empty()) << file;
    line->detach();
}

// An image of 4 GiB and 300 bytes (a sparse file): its size does not fit the run's 32-bit count,
// whose low bits say 300. It is unknown after the choice and refused as an unreadable image,
// before a byte goes out to the tester that stands ready to take 300.
TEST(UpdateRun, AnImageTooLargeForTheCountIsRefusedAndNothingIsSent) {
    const struct {
        UpdateType row;
        const char* file;
    } cases[] = {{0, "RSN520.bin"}, {15, "ZQ7APP.bin"}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        folder.Write(c.file, {});
        std::filesystem::resize_file(c.file, (std::uintmax_t{1} << 32) + 300);
        ExpectTheImageRefused(c.row, c.file);
    }
}

// A FIFO of an image's name, among them the "Tester" row's "srec.0" in a folder without images:
// the run ends in the file-not-found box instead of waiting in the FIFO's open for a writer.
TEST(UpdateRun, AFifoOfTheImageNameIsAnImageThatCannotBeOpened) {
    const struct {
        UpdateType row;
        const char* file;
    } cases[] = {{20, "srec.0"}, {0, "RSN520.bin"}, {15, "ZQ7APP.bin"}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        kit_test::FifoWatch fifo(c.file);
        ExpectTheImageRefused(c.row, c.file);
        EXPECT_FALSE(fifo.Opened()) << c.file << ": the run opened the FIFO";
    }
}

}  // namespace

namespace {

// The tester of one protocol, and what it saw of the run: the image source the dialog held when
// the port opened, and the source's total then.
class WatchedTester : public testersim::Tester {
public:
    WatchedTester(const UpdateDialog& dialog, std::unique_ptr<testersim::Tester> tester)
        : dialog_(dialog), tester_(std::move(tester)) {}
    testersim::Bytes OnConnect() override {
        // The run has made its source before it opens the port and keeps it until the end;
        // the kind is fixed when the source is made.
        if (dialog_.m_source != nullptr) {
            kind_ = dialog_.m_source->Kind();
            sourceSeen_ = true;
        }
        return tester_->OnConnect();
    }
    testersim::Bytes OnBytes(const std::uint8_t* data, std::size_t count) override {
        return tester_->OnBytes(data, count);
    }
    testersim::Bytes OnQuiet(std::uint32_t quietMs) override { return tester_->OnQuiet(quietMs); }
    testersim::Bytes Pending() override { return tester_->Pending(); }
    bool Finished() const override { return tester_->Finished(); }

    bool sourceSeen() const { return sourceSeen_; }
    ImageSourceKind kind() const { return kind_; }
    testersim::Tester& inner() { return *tester_; }

private:
    const UpdateDialog& dialog_;
    std::unique_ptr<testersim::Tester> tester_;
    std::atomic<bool> sourceSeen_{false};
    ImageSourceKind kind_ = PlainImageFile;
};

enum class Protocol { ByteAck, Xmodem, Upload, DeviceRead };

struct RowCase {
    UpdateType row;
    const char* file;  // the image (or destination) file the run uses
    Protocol protocol;
    std::uint8_t command;  // byte-acknowledged: first byte of the start frame
    bool lengthText;       // byte-acknowledged: the length goes out as text first
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << "row " << c.row;
}

class OnUpdateRowTest : public testing::TestWithParam<RowCase> {};

// The Update button's real handler, inside the dialog's real modal run, against a tester on a
// pty: each kind of row makes its source, runs its protocol, and the tester (or, for the device
// read, the destination file) gets the bytes; the success ends the modal run with 0.
TEST_P(OnUpdateRowTest, TheHandlerRunsTheRowsProtocolOnItsSource) {
    const RowCase& c = GetParam();
    ScratchFolder folder;
    constexpr std::size_t kImageSize = 300;
    const std::vector<std::uint8_t> image = Image(kImageSize);
    const std::vector<std::uint8_t> kept(2000, 'x');  // a destination longer than the data
    folder.Write(c.file, c.protocol == Protocol::DeviceRead ? kept
                         : c.protocol == Protocol::Upload   ? std::vector<std::uint8_t>{}
                                                            : image);
    auto dialog = MakeDialog(c.row, 8);  // COM9

    std::unique_ptr<testersim::Tester> inner;
    switch (c.protocol) {
        case Protocol::ByteAck: {
            testersim::ByteAckTester::Options options;
            options.lengthText = c.lengthText;
            options.dataCount = kImageSize;
            inner = std::make_unique<testersim::ByteAckTester>(options);
            break;
        }
        case Protocol::Xmodem:
            inner = std::make_unique<testersim::XmodemReceiver>();
            break;
        case Protocol::Upload:
            inner = std::make_unique<testersim::UploadTester>();  // 1024 bytes
            break;
        case Protocol::DeviceRead:
            inner = std::make_unique<testersim::DeviceReadTester>();  // 1024 bytes
            break;
    }
    WatchedTester tester(*dialog, std::move(inner));
    PtyTesterPort port(9, tester);

    BoxRecorder boxes;
    kit_test::RealModal modal(dialog.get());
    dialog->CallAfter([&dialog] {
        wxCommandEvent press(wxEVT_BUTTON, ID_UPDATE);
        dialog->GetEventHandler()->ProcessEvent(press);
        if (dialog->IsModal()) {
            dialog->EndModal(-1);  // the run failed: the dialog stayed open
        }
    });
    EXPECT_EQ(dialog->ShowModal(), 0) << "the run did not succeed";
    ASSERT_FALSE(boxes.boxes().empty());
    EXPECT_EQ(boxes.boxes().back().message, "Your Test Unit has been successfully upgraded!");
    EXPECT_EQ(dialog->m_source, nullptr);

    ASSERT_TRUE(tester.sourceSeen()) << "no image source while the port was open";
    const bool destination = c.protocol == Protocol::Upload || c.protocol == Protocol::DeviceRead;
    EXPECT_EQ(tester.kind(), destination ? DestinationFile : PlainImageFile);

    switch (c.protocol) {
        case Protocol::ByteAck: {
            auto& t = static_cast<testersim::ByteAckTester&>(tester.inner());
            EXPECT_EQ(t.Data(), image);
            ASSERT_FALSE(t.Frames().empty());
            EXPECT_EQ(t.Frames()[0][0], c.command);
            EXPECT_EQ(t.LengthText(), c.lengthText ? std::to_string(kImageSize) : "");
            break;
        }
        case Protocol::Xmodem: {
            auto& t = static_cast<testersim::XmodemReceiver&>(tester.inner());
            std::vector<std::uint8_t> padded = image;
            padded.resize((kImageSize + 127) / 128 * 128, 0x1A);
            EXPECT_EQ(t.Data(), padded);
            break;
        }
        case Protocol::Upload:
            // The rate box names the bytes received; the destination file is not written.
            ASSERT_EQ(boxes.boxes().size(), 2u);
            EXPECT_EQ(boxes.boxes()[0].message.rfind("1024 bytes took ", 0), 0u)
                << boxes.boxes()[0].message;
            EXPECT_TRUE(folder.Read(c.file).empty());
            break;
        case Protocol::DeviceRead: {
            std::vector<std::uint8_t> expected = testersim::PatternData(1024);
            expected.insert(expected.end(), kept.begin() + 1024, kept.end());
            EXPECT_EQ(folder.Read(c.file), expected);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OnUpdateRowTest,
    testing::Values(RowCase{0, "RSN520.bin", Protocol::ByteAck, 0x80, true},
                    RowCase{1, "PLK310.bin", Protocol::ByteAck, 0x80, false},
                    RowCase{2, "ZQ6300.bin", Protocol::ByteAck, 0xC0, false},
                    RowCase{3, "ZQ7BOOT.bin", Protocol::Xmodem, 0, false},
                    RowCase{17, "ZQ8200Test.bin", Protocol::Upload, 0, false},
                    RowCase{18, "ZQ8200Dummy.bin", Protocol::DeviceRead, 0, false},
                    // 19 runs as 0 on its own file; 20 sends 19's file with XMODEM-CRC
                    RowCase{19, "srec.0", Protocol::ByteAck, 0x80, true},
                    RowCase{20, "srec.0", Protocol::Xmodem, 0, false}),
    [](const testing::TestParamInfo<RowCase>& info) {
        return "row_" + std::to_string(info.param.row);
    });

}  // namespace
