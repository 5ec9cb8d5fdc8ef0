// The update run and its boxes: texts as the user reads them, captions, styles, and the dialog
// left ready for another attempt after a failure.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "child_process.h"
#include "run_fixture.h"

namespace {

const long kErrorStyle = 0x205;    // OK, error icon, centred
const long kSuccessStyle = 0x805;  // OK, information icon, centred

struct TextCase {
    TransferResult code;
    const char* firstLine;
    bool bullets;
};

TEST(ResultBoxes, EachFailureClassShowsItsTextWithBulletsAsBullets) {
    ScratchFolder folder;
    auto dialog = MakeDialog(3);
    const TextCase cases[] = {
        {1, "A timeout on the COM port has occurred.  Check to see", false},
        {2, "A transfer error has occured during programming.", true},
        {3, "The file used to program the tester has not been found.", false},
        {4, "The COM port you chose failed to initialize.", false},
        {5, "The transfer ran out of retries.", true},
        {6, "The transfer failed to synchronize correctly.", true},
        {7, "The transfer failed to start correctly.", true},
        {8, "The transfer failed to provide the right amount of data.", true},
        {9, "The transfer failed to finish correctly.", true},
    };
    for (const TextCase& c : cases) {
        BoxRecorder boxes;
        dialog->ReportError(c.code);
        ASSERT_EQ(boxes.boxes().size(), 1u) << c.code;
        const SeenBox& box = boxes.boxes()[0];
        EXPECT_EQ(box.message.substr(0, box.message.find('\n')), c.firstLine);
        EXPECT_EQ(box.message.find("\u2022 ") != std::string::npos, c.bullets) << c.code;
        EXPECT_EQ(box.caption, "ZQ-7100 Boot Update");
        EXPECT_EQ(box.style, kErrorStyle);
    }
    BoxRecorder boxes;
    dialog->ReportError(2);
    EXPECT_EQ(boxes.boxes()[0].message,
              "A transfer error has occured during programming.\nPossible problems are:\n\n"
              "\u2022 A loose COM cable.\n\u2022 A bad COM cable.\n"
              "\u2022 An invalid or faulty COM port.\n\u2022 A faulty tester.");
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

}  // namespace

// As a user: Enter on the shown dialog starts the update; the port cannot be opened, and the
// box names that failure. The key goes through the X server like a user's.
TEST(UpdateRun, EnterOnTheDialogReportsAPortThatCannotBeOpened) {
    ScratchFolder folder;
    folder.Write("ZQ7BOOT.bin", Image(500));
    auto dialog = MakeDialog(3, 254);  // COM255: mapped to nothing
    BoxRecorder boxes;
    const std::string press =
        "for i in $(seq 50); do w=$(xdotool search --onlyvisible --pid " +
        std::to_string(getpid()) +
        " --name '^ZQ-7100 Boot Update$' | head -n 1); "
        "[ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" key Return && exit 0; sleep 0.1; done";
    std::unique_ptr<ChildProcess> presser;
    wxGUIEventLoop loop;
    wxTimer watch;
    int ticks = 0;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!presser) {
            presser = std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", press});
        }
        // Another test's window may have taken the focus: press again now and then.
        if (boxes.boxes().empty() && ++ticks % 40 == 0 && presser->Wait(0)) {
            presser = std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", press});
        }
        if (!boxes.boxes().empty() || ticks > 400) {
            loop.Exit();
        }
    });
    // Shown, not modal: a modal run would be taken for an unexpected dialog by the test main.
    dialog->Show();
    watch.Start(50);
    loop.Run();
    watch.Stop();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(
        boxes.boxes()[0].message,
        "The COM port you chose failed to initialize.\nEither the port is already in use on "
        "this PC, does not\nexist, or the port is malfunctioning.\n\nTry choosing another COM "
        "port to program the tester\n(make sure you reconnect the cable to the new port) or\n"
        "try using another PC to program your tester.");
    EXPECT_EQ(boxes.boxes()[0].caption, "ZQ-7100 Boot Update");
    EXPECT_EQ(boxes.boxes()[0].style, kErrorStyle);
}
