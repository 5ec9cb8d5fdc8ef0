#include "tester_line.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "paint_now.h"
#include "update_catalogue.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {
UpdateType RunRow() {
    return DecisionType(wxGetApp().m_selectedType);
}
}  // namespace

int RunPortParity() {
    return UpdateTypePortParity[RunRow()];
}

int RunFrameParity() {
    return UpdateTypeFrameParity[RunRow()];
}

std::uint8_t RunCommandByte() {
    return UpdateTypeCodes[RunRow()];
}

bool RunSendsLengthText() {
    return UpdateTypeProtocols[RunRow()] == TransferProtocol::ByteAcknowledgedWithLength;
}

wxString RunTitle() {
    return wxGetApp().TypeTitle();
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
    // The run goes on at once after the box: its place is drawn before the run's next wait.
    ShowBoxThenPaint(box, dialog);
}
