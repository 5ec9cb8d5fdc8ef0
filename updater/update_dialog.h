// The updater's one main window: type and port choosers, byte counts, gauge and buttons.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_source.h"
#include "transfer_result.h"

class wxButton;
class wxComboBox;
class wxGauge;
class wxStaticText;

enum {
    ID_ABOUT = 101,
    ID_UPDATE = 102,
    ID_UPDATE_TYPE = 104,
};

// The one-line notice under the counts, repeated in the About box.
wxString UpdaterNotice();

class UpdateDialog : public wxDialog {
public:
    UpdateDialog(const wxString& title, const wxPoint& pos, const wxSize& size);
    ~UpdateDialog() override;

    // Choosing a type: store it, retitle, recompute the total, reset the display.
    void OnUpdateTypeSelected(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    // The Update button: one run with its result box.
    void OnUpdate(wxCommandEvent& event);
    // The window manager's close (close box, Alt+F4): refused while a run is under way.
    void OnCloseRequest(wxCloseEvent& event);

    void ComputeTotal();
    void ResetTransfer();
    void EnableControls(bool busy);
    void ShowTransferred(unsigned long count);
    void ShowToTransfer(unsigned long count);
    void ShowPercent();
    void SetGauge();

    // m_transferred as a whole percentage of m_total (0 when the total is unknown).
    std::uint64_t Percent() const;

    // Result boxes.
    void ReportError(TransferResult code);
    void ReportSuccess();

    // Shared by every protocol run.
    TransferResult OpenTesterPort();
    TransferResult OpenSource();
    void ClosePortAndSource();
    std::uint16_t SendByte(std::uint8_t byte);
    int WaitResponse();

    // Byte-acknowledged protocol.
    TransferResult RunByteAckTransfer();
    TransferResult SendStartCommand();
    TransferResult SendDataBytes();
    TransferResult SendEndCommand();
    TransferResult SendCommandFrame(const std::uint8_t* frame);

    // XMODEM-CRC.
    TransferResult RunXmodemTransfer();
    TransferResult WaitForByte(std::uint8_t expected, std::uint32_t limitMs);
    TransferResult WaitForCrcRequest();
    TransferResult SendXmodemBlocks();
    TransferResult SendXmodemEot();

    // ZQ-8200 tests.
    TransferResult RunUploadTest();
    TransferResult RunDeviceReadTest();
    bool ReadChars(std::string& text, std::size_t n);
    bool ReadLine(std::string& text, char terminator = '\n', char alsoTerminator = '\r');

    // The controls and the run state, read by the protocol runs.
    wxStaticText* m_toTransferValue;
    wxStaticText* m_transferredValue;
    wxComboBox* m_typeCombo;  // null with fewer than two available types
    wxComboBox* m_portCombo;  // item i stands for port i + 1
    wxButton* m_updateButton;
    wxGauge* m_gauge;
    wxButton* m_exitButton;
    wxButton* m_aboutButton;
    ImageSource* m_source;  // owned; null between runs
    std::uint32_t m_transferred;
    std::uint32_t m_total;  // 0: unknown

private:
    // GTK drops the keyboard focus of a control that is disabled, even for the moment of a
    // yield, and does not give it back. The control the user was on when a run started, or the
    // type chooser after a choice, gets it back whenever the dialog is idle again; the Update
    // button when no control was known to have it.
    void RememberFocus();
    void RestoreFocus();
    // The control of this dialog that has the keyboard focus, or null.
    wxWindow* FocusedControl() const;
    wxWeakRef<wxWindow> m_focusToRestore;

    wxDECLARE_CLASS(UpdateDialog);
    wxDECLARE_EVENT_TABLE();
};
