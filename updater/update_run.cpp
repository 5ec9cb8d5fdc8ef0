// One update: the image source of the selected row, its protocol run, and the result box.
#include <wx/msgdlg.h>

#include "image_source.h"
#include "legacy_text.h"
#include "result_messages.h"
#include "tester_line.h"
#include "update_dialog.h"
#include "updater_app.h"

// Creates the image source, picks the protocol run and shows its result. While m_source is set,
// OnCloseRequest refuses to close the dialog.
void UpdateDialog::OnUpdate(wxCommandEvent& /*event*/) {
    UpdaterApp& app = wxGetApp();
    const std::string fileName = app.SelectedFileName().ToStdString();
    if (app.m_selectedType == kUploadTestType || app.m_selectedType == kDeviceReadTestType) {
        // The length becomes known only when the tester announces it.
        m_source = new ImageSource(DestinationFile, 0, fileName);
    } else {
        m_source = new ImageSource(fileName);
    }
    // Must follow the creation of m_source: the total then comes from the source the run will
    // read, not from a fresh look at the file.
    ComputeTotal();

    TransferResult result;
    // Row 19 is looked up as row 0 and so runs byte-acknowledged with length; row 20 reaches the
    // default, XMODEM.
    switch (UpdateTypeProtocols[DecisionType(app.m_selectedType)]) {
        case TransferProtocol::ByteAcknowledged:
        case TransferProtocol::ByteAcknowledgedWithLength:
            result = RunByteAckTransfer();
            break;
        case TransferProtocol::UploadTest:
            result = RunUploadTest();
            break;
        case TransferProtocol::DeviceReadTest:
            result = RunDeviceReadTest();
            break;
        default:
            result = RunXmodemTransfer();
            break;
    }
    delete m_source;
    m_source = nullptr;

    if (result != kTransferSuccess) {
        ReportError(result);
    } else {
        ReportSuccess();
        // Only asks the modal loop to end; the dialog still exists, so the reset below is valid
        // after a success too.
        EndModal(0);
    }
    // Enables the controls again, after either result, once its box has been closed.
    ResetTransfer();
}

void UpdateDialog::ReportError(TransferResult code) {
    if (code == kTransferSuccess) {
        return;
    }
    wxMessageDialog box(this, FromWindows1252(ResultMessageText(code).c_str()), RunTitle(),
                        wxOK | wxICON_ERROR | wxCENTRE);
    box.ShowModal();
}

void UpdateDialog::ReportSuccess() {
    wxMessageDialog box(this, FromWindows1252(kSuccessText), RunTitle(),
                        wxOK | wxICON_INFORMATION | wxCENTRE);
    box.ShowModal();
}
