#include "tester_line.h"

#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "serial/serial_driver.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {
constexpr std::uint32_t kLineBaud = 115200;
constexpr std::uint8_t kLineDataBits = 8;
constexpr StopCode kOneStopBit = 1;
}  // namespace

UpdateType RunRow() {
    return DecisionType(wxGetApp().m_selectedType);
}

int OpenTesterLine(const UpdateDialog& dialog, ParityCode parity) {
    // Read each time the port is opened; the chooser is disabled for the length of a run.
    const int port = dialog.m_portCombo->GetSelection() + 1;
    return OpenCOM(port, kLineBaud, kLineDataBits, kOneStopBit, parity);
}

void ShowFinalCounts(UpdateDialog& dialog) {
    dialog.ShowTransferred(dialog.m_transferred);
    dialog.ShowPercent();
    dialog.SetGauge();
}

void ShowProgressPoint(UpdateDialog& dialog) {
    ShowFinalCounts(dialog);
    wxSafeYield(&dialog, false);
    // The yield may have ended the busy cursor that the run started.
    if (!wxIsBusy()) {
        wxBeginBusyCursor();
    }
}

void ShowInformation(UpdateDialog& dialog, const wxString& text, const wxString& caption) {
    wxMessageDialog box(&dialog, text, caption, wxOK | wxICON_INFORMATION | wxCENTRE);
    box.ShowModal();
}
