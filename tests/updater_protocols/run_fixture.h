// Shared set-up of the protocol-run suites: a scratch folder as the current directory, the
// main dialog on the selected row, the image source as the update run makes it, and the
// message boxes the run shows, captured instead of waiting for a user.
#pragma once

#include <wx/msgdlg.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit_gui_test.h"
#include "pty_tester.h"
#include "tester_sim.h"
#include "update_catalogue.h"
#include "update_dialog.h"

namespace kit_test {
class SimSerialDevice;
}

// A fresh folder that is the current directory while the object lives. COM ports resolve
// only to in-process devices and to links in the test's own port folder.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> Read(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};

// What a message box showed.
struct SeenBox {
    std::string message;  // UTF-8
    std::string caption;
    long style = 0;
    std::uint32_t tick = 0;  // GetTickCount when it came up: virtual or real milliseconds
};

// Answers every message box with OK while it lives and keeps what each one showed.
class BoxRecorder : public wxModalDialogHook {
public:
    BoxRecorder() { Register(); }
    ~BoxRecorder() override { Unregister(); }
    const std::vector<SeenBox>& boxes() const { return boxes_; }
    std::vector<std::string> captions() const;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::vector<SeenBox> boxes_;
};

// The main dialog on one catalogue row, its COM chooser on the given item.
std::unique_ptr<UpdateDialog> MakeDialog(UpdateType row, int portIndex = 0);
// The update run's image source for the selected row, and its total.
void MakeSource(UpdateDialog& dialog);

// Runs a simulated tester behind an in-process port: every write is fed to the tester and
// its answer arrives on the line at once, or answerDelayMs later on the port's virtual clock.
void ConnectTester(kit_test::SimSerialDevice& device, testersim::Tester& tester,
                   std::uint64_t answerDelayMs = 0);

// A tester on a pty whose slave is this process's COMn, pumped by a thread while the object lives;
// the link COMn goes with it.
class PtyTesterPort {
public:
    PtyTesterPort(unsigned comNumber, testersim::Tester& tester,
                  testersim::PumpOptions options = {});
    ~PtyTesterPort();
    PtyTesterPort(const PtyTesterPort&) = delete;
    PtyTesterPort& operator=(const PtyTesterPort&) = delete;

private:
    std::string link_;
    testersim::Pty pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An image of the pattern bytes.
std::vector<std::uint8_t> Image(std::size_t size);

// Another image of `size` bytes: none of its bytes equals the pattern's at the same place.
std::vector<std::uint8_t> OtherImage(std::size_t size);

// What becomes of an image file, in the current folder, while a run may hold it open.
enum class ImageChange {
    ShrinkTo,    // truncated to `size` bytes
    CopyOver,    // opened, truncated and written again with the other image's `size` bytes
    WriteOver,   // the other image's `size` bytes written over its start, nothing truncated
    RenameOver,  // a file of the other image's `size` bytes renamed onto its name
};
void ChangeImage(const std::string& name, ImageChange how, std::size_t size);
// "ShrinkTo 6", "CopyOver 300", ..., for the messages of a table's rows.
std::string Describe(ImageChange how, std::size_t size);

// Writes the pattern image of `size` bytes as `name` and dates it an hour back, as an image
// that came with the update disk: whatever the grain of the file system's clock, a change
// made during the test stamps another time.
void WriteOldImage(const std::string& name, std::size_t size);
