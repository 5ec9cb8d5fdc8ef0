// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include "run_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/combobox.h>

#include "image_source.h"
#include "platform/tick_count.h"
#include "pty_port.h"
#include "temp_folder.h"
#include "updater_app.h"

ScratchFolder::ScratchFolder() {
    kit_test::PtyPort::comport_dir();
    path_ = kit_test::MakeTempFolder("updater-run");
    // The old directory is saved before the change, because the destructor returns to it.
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    // Leaves the folder before deleting it, so the process is not left in a removed directory. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // Write returns. An empty vector makes an empty file.
    std::ofstream(path_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ScratchFolder::Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int BoxRecorder::Enter(wxDialog* dialog) {
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    if (box == nullptr) {
        // wxID_NONE lets a dialog that is not a message box open as usual; another value, such as
        // the wxID_OK below, becomes ShowModal's result and nothing is displayed.
        return wxID_NONE;
    }
    boxes_.push_back({box->GetMessage().utf8_string(), box->GetCaption().utf8_string(),
                      box->GetMessageDialogStyle(), GetTickCount()});
    return wxID_OK;
}

std::vector<std::string> BoxRecorder::captions() const {
    std::vector<std::string> result;
    for (const SeenBox& box : boxes_) {
        result.push_back(box.caption);
    }
    return result;
}

// Stores the row in the application object, where MakeSource later finds it, so this call comes
// first. portIndex counts from zero: 8 selects COM9.
std::unique_ptr<UpdateDialog> MakeDialog(UpdateType row, int portIndex) {
    UpdaterApp& app = wxGetApp();
    app.m_selectedType = row;
    app.m_availableCount = 0;
    auto dialog = std::make_unique<UpdateDialog>(app.TypeTitle(), wxDefaultPosition, wxDefaultSize);
    dialog->m_portCombo->SetSelection(portIndex);
    return dialog;
}

void MakeSource(UpdateDialog& dialog) {
    UpdaterApp& app = wxGetApp();
    const std::string name = app.SelectedFileName().ToStdString();
    if (app.m_selectedType == kUploadTestType || app.m_selectedType == kDeviceReadTestType) {
        dialog.m_source = new ImageSource(DestinationFile, 0, name);
    } else {
        dialog.m_source = new ImageSource(name);
    }
    dialog.ComputeTotal();
}

void ConnectTester(kit_test::SimSerialDevice& device, testersim::Tester& tester,
                   std::uint64_t answerDelayMs) {
    device.set_peer([&tester, answerDelayMs](kit_test::SimSerialDevice& line,
                                             const std::vector<std::uint8_t>& bytes) {
        testersim::Bytes answer = tester.OnBytes(bytes.data(), bytes.size());
        // One write may bring several answers: Pending is asked again until it returns nothing,
        // and each piece is queued with the same delay. The tester is captured by reference and
        // must outlive the device's use of it.
        while (!answer.empty()) {
            line.feed_after(answerDelayMs, answer);
            answer = tester.Pending();
        }
    });
}

PtyTesterPort::PtyTesterPort(unsigned comNumber, testersim::Tester& tester,
                             testersim::PumpOptions options)
    : link_(kit_test::PtyPort::comport_dir() + "/COM" + std::to_string(comNumber)),
      pty_(testersim::OpenPty(link_)) {
    // Started in the body, once link_, pty_ and stop_ are initialised, since the thread uses pty_
    // and stop_ at once. The options are copied, but the tester must outlive this object.
    thread_ = std::thread(
        [this, &tester, options] { testersim::PumpTester(pty_.master, tester, options, stop_); });
}

PtyTesterPort::~PtyTesterPort() {
    // The pump thread works on pty_.master, so it is stopped and joined before the descriptor is
    // closed.
    stop_ = true;
    thread_.join();
    close(pty_.master);  // already closed when the tester vanished; harmless then
    unlink(link_.c_str());
}

std::vector<std::uint8_t> Image(std::size_t size) {
    return testersim::PatternData(size);
}

std::vector<std::uint8_t> OtherImage(std::size_t size) {
    std::vector<std::uint8_t> other = Image(size);
    for (std::uint8_t& byte : other) {
        // A byte never equals its complement: 0x5A becomes 0xA5. The operator works on int, so the
        // cast drops the upper bits.
        byte = static_cast<std::uint8_t>(~byte);
    }
    return other;
}

namespace {
void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes,
                std::ios::openmode mode) {
    // The stream adds out to the mode. With trunc the file is created or emptied; with in it must
    // already exist, and its bytes beyond the new ones stay.
    std::ofstream(name, std::ios::binary | mode)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

// CopyOver and WriteOver change the file a reader already has open, while RenameOver puts a new
// file under the name and an open handle keeps the old one. WriteOver with size 4 on a 10-byte
// file leaves 10 bytes, the first 4 replaced.
void ChangeImage(const std::string& name, ImageChange how, std::size_t size) {
    switch (how) {
        case ImageChange::ShrinkTo:
            std::filesystem::resize_file(name, size);
            break;
        case ImageChange::CopyOver:
            WriteBytes(name, OtherImage(size), std::ios::trunc);
            break;
        case ImageChange::WriteOver:
            WriteBytes(name, OtherImage(size), std::ios::in);
            break;
        case ImageChange::RenameOver:
            WriteBytes(name + ".new", OtherImage(size), std::ios::trunc);
            std::filesystem::rename(name + ".new", name);
            break;
    }
}

std::string Describe(ImageChange how, std::size_t size) {
    // Indexed by the enumerator's value, so the names must keep the order of ImageChange.
    static const char* const kNames[] = {"ShrinkTo", "CopyOver", "WriteOver", "RenameOver"};
    return kNames[static_cast<int>(how)] + (" " + std::to_string(size));
}

void WriteOldImage(const std::string& name, std::size_t size) {
    WriteBytes(name, Image(size), std::ios::trunc);
    // Set after the write, which would itself stamp the current time.
    std::filesystem::last_write_time(
        name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}
