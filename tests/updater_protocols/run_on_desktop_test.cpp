// The main dialog shown on an X server of this test's own with a window manager (the test runs
// under own_display.sh), as a user sees it: a key pressed through the server, and what the
// screen shows while a run waits for the tester.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "child_process.h"
#include "run_fixture.h"
#include "updater_app.h"

namespace {

// Runs the event loop until done() holds, checked every 20 ms, or the bound has passed.
bool RunLoopUntil(const std::function<bool()>& done, int limitMs = 60000) {
    wxGUIEventLoop loop;
    wxTimer watch;
    int waited = 0;
    bool result = false;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        waited += 20;
        if (done()) {
            result = true;
            loop.Exit();
        } else if (waited > limitMs) {
            loop.Exit();
        }
    });
    watch.Start(20);
    loop.Run();
    watch.Stop();
    return result;
}

// A part of the screen as the X server holds it: width × height RGB pixels.
struct Picture {
    wxRect rect;
    std::vector<std::uint8_t> rgb;
    bool operator==(const Picture& other) const { return rect == other.rect && rgb == other.rgb; }
};

Picture TakePicture(const wxRect& rect, const std::string& file) {
    const std::string geometry = std::to_string(rect.width) + "x" + std::to_string(rect.height) +
                                 "+" + std::to_string(rect.x) + "+" + std::to_string(rect.y);
    ChildProcess import(
        {"import", "-silent", "-window", "root", "-crop", geometry, "-depth", "8", "rgb:" + file});
    Picture picture{rect, {}};
    if (!import.Wait(60000) || import.status() != 0) {
        ADD_FAILURE() << "no picture of " << geometry;
        return picture;
    }
    std::ifstream in(file, std::ios::binary);
    picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(rect.width * rect.height * 3));
    return picture;
}

// The part of a picture that shows one window.
Picture Part(const Picture& whole, const wxWindow& window) {
    const wxRect rect(window.ClientToScreen(wxPoint(0, 0)), window.GetSize());
    Picture part{rect, {}};
    for (int y = rect.y; y < rect.GetBottom() + 1; ++y) {
        const auto row = whole.rgb.begin() +
                         ((y - whole.rect.y) * whole.rect.width + (rect.x - whole.rect.x)) * 3;
        part.rgb.insert(part.rgb.end(), row, row + rect.width * 3);
    }
    return part;
}

// The darkest grey level drawn in a picture: text drawn enabled is near black (Adwaita's
// #2E3436), text drawn disabled is mid grey (#8B8E8F), and every other part of a control is
// lighter than both.
int Darkest(const Picture& picture) {
    int darkest = 255;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        darkest = std::min(darkest, (picture.rgb[i] + picture.rgb[i + 1] + picture.rgb[i + 2]) / 3);
    }
    return darkest;
}
constexpr int kDrawnDisabled = 100;  // darker than this: some text is drawn enabled

// The lightest grey level in a picture: every drawn control has a light face or background, while
// a window the toolkit has not drawn yet shows the server's black.
int Lightest(const Picture& picture) {
    int lightest = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        lightest =
            std::max(lightest, (picture.rgb[i] + picture.rgb[i + 1] + picture.rgb[i + 2]) / 3);
    }
    return lightest;
}
constexpr int kDrawn = 200;  // lighter than this somewhere: the control has been drawn

// Takes a picture of the dialog when the port is opened: the run has begun, its first wait (for
// the tester's "C") follows, and the loop that would draw stays blocked until the tester answers.
// Then it answers NAK, which ends the run at once.
class PictureAtConnect : public testersim::Tester {
public:
    PictureAtConnect(wxRect rect, std::string file) : rect_(rect), file_(std::move(file)) {}
    testersim::Bytes OnConnect() override {
        picture_ = TakePicture(rect_, file_);
        taken_ = true;
        return {0x15};
    }
    testersim::Bytes OnBytes(const std::uint8_t*, std::size_t) override { return {}; }
    bool Finished() const override { return taken_; }
    const Picture& picture() const { return picture_; }

private:
    wxRect rect_;
    std::string file_;
    Picture picture_;
    std::atomic<bool> taken_{false};
};

TEST(RunOnDesktop, TheControlsARunDisablesAreDrawnDisabledBeforeItsFirstWait) {
    ScratchFolder folder;
    folder.Write("ZQ7BOOT.bin", Image(1000));
    folder.Write("ZQ7APP.bin", Image(1000));
    UpdaterApp& app = wxGetApp();
    app.ScanImageFiles();
    bool painted = false;  // outlives the dialog, whose paints set it
    UpdateDialog dialog(app.TypeTitle(), wxDefaultPosition, wxDefaultSize);
    ASSERT_NE(dialog.m_typeCombo, nullptr);
    dialog.m_portCombo->SetSelection(8);  // COM9
    // The pointer away from every control: a control under it is drawn lit.
    ChildProcess pointer({"xdotool", "mousemove", "0", "0"});
    ASSERT_TRUE(pointer.Wait(60000));
    dialog.Bind(wxEVT_PAINT, [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    });
    dialog.Show();

    const std::string file = folder.path() + "/picture.rgb";
    // Idle: the dialog once the window manager has made it the active window (an inactive one
    // is drawn paler) and its drawing has settled: two pictures in a row alike, each taken after
    // a frame of its own was drawn and taken by the server. Without that wait two pictures can
    // both show the window not drawn yet: the loop's timer outranks the toolkit's drawing, and
    // when a picture takes longer than the timer's period (on a loaded machine) the timer is
    // due again at once and the drawing keeps waiting.
    Picture idle;
    ASSERT_TRUE(RunLoopUntil([&] {
        if (!dialog.IsShownOnScreen() || !dialog.IsActive() || !painted) {
            return false;
        }
        dialog.Update();  // the frame handed to the X server and taken by it
        const Picture now = TakePicture(wxRect(dialog.GetScreenPosition(), dialog.GetSize()), file);
        const bool settled = now == idle;
        idle = now;
        painted = false;
        dialog.Refresh();
        return settled;
    }));

    PictureAtConnect tester(idle.rect, file);
    PtyTesterPort port(9, tester);
    BoxRecorder boxes;
    bool ran = false;
    dialog.CallAfter([&] {
        wxCommandEvent press(wxEVT_BUTTON, ID_UPDATE);
        dialog.GetEventHandler()->ProcessEvent(press);
        ran = true;
    });
    ASSERT_TRUE(RunLoopUntil([&] { return ran; }));
    ASSERT_TRUE(tester.Finished()) << "the run never opened the port";
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message.rfind("The transfer ran out of retries.", 0), 0u);
    const Picture& busy = tester.picture();
    ASSERT_EQ(busy.rgb.size(), idle.rgb.size());

    const std::vector<std::pair<const char*, wxWindow*>> disabled = {
        {"type chooser", dialog.m_typeCombo},
        {"COM chooser", dialog.m_portCombo},
        {"Update", dialog.m_updateButton},
        {"Exit", dialog.m_exitButton},
        {"About", dialog.m_aboutButton}};
    for (const auto& [name, control] : disabled) {
        EXPECT_GT(Lightest(Part(idle, *control)), kDrawn) << name << " idle: not drawn";
        EXPECT_GT(Lightest(Part(busy, *control)), kDrawn) << name << " busy: not drawn";
        EXPECT_LT(Darkest(Part(idle, *control)), kDrawnDisabled) << name << " idle";
        EXPECT_GE(Darkest(Part(busy, *control)), kDrawnDisabled) << name << " drawn enabled";
    }
    // What the run leaves enabled keeps its look: labels, counts, icon.
    for (wxWindow* child : dialog.GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) != nullptr ||
            dynamic_cast<wxStaticBitmap*>(child) != nullptr) {
            EXPECT_TRUE(Part(busy, *child) == Part(idle, *child)) << child->GetLabel();
        }
    }
}

// As a user: Enter on the shown dialog starts the update; the port cannot be opened, and the
// box names that failure. The key goes through the X server like a user's.
TEST(RunOnDesktop, EnterOnTheDialogReportsAPortThatCannotBeOpened) {
    ScratchFolder folder;
    folder.Write("ZQ7BOOT.bin", Image(500));
    auto dialog = MakeDialog(3, 254);  // COM255: mapped to nothing
    BoxRecorder boxes;
    dialog->Show();
    ASSERT_TRUE(RunLoopUntil([&] { return dialog->IsShownOnScreen(); }));
    const std::string press =
        "w=$(xdotool search --sync --all --onlyvisible --pid " + std::to_string(getpid()) +
        " --name '^ZQ-7100 Boot Update$' | head -n 1) && xdotool windowfocus --sync \"$w\" key "
        "Return";
    ChildProcess presser({"sh", "-c", press});
    ASSERT_TRUE(RunLoopUntil([&] { return !boxes.boxes().empty(); }));
    ASSERT_TRUE(presser.Wait(60000));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(
        boxes.boxes()[0].message,
        "The COM port you chose failed to initialize.\nEither the port is already in use on "
        "this PC, does not\nexist, or the port is malfunctioning.\n\nTry choosing another COM "
        "port to program the tester\n(make sure you reconnect the cable to the new port) or\n"
        "try using another PC to program your tester.");
    EXPECT_EQ(boxes.boxes()[0].caption, "ZQ-7100 Boot Update");
    EXPECT_EQ(boxes.boxes()[0].style, 0x205);
}

}  // namespace
