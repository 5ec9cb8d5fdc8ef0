#include "update_dialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>

#include "app_icon.h"
#include "legacy_text.h"
#include "paint_now.h"
#include "toolkit_settings.h"
#include "updater_app.h"

wxIMPLEMENT_CLASS(UpdateDialog, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(UpdateDialog, wxDialog)
    EVT_BUTTON(ID_ABOUT, UpdateDialog::OnAbout)
    EVT_BUTTON(ID_UPDATE, UpdateDialog::OnUpdate)
    EVT_COMBOBOX(ID_UPDATE_TYPE, UpdateDialog::OnUpdateTypeSelected)
    EVT_CLOSE(UpdateDialog::OnCloseRequest)
wxEND_EVENT_TABLE();
// clang-format on

namespace {
constexpr int kBorder = 6;
// The close box comes with the system menu on Windows; GTK asks for it by name.
constexpr long kDialogStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER;

// A combo box keeps the width of the items it was created with, whatever it lists later,
// so the layout does not jump with the files present.
void KeepCreationWidth(wxComboBox* combo) {
    combo->SetMinSize(combo->GetBestSize());
}

// Label and value sharing a row equally, between two small margins.
wxBoxSizer* CountRow(wxWindow* label, wxWindow* value) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(8, 2, 0, wxALIGN_CENTER | wxRIGHT, kBorder);
    row->Add(label, 1, wxALIGN_CENTER | wxRIGHT, kBorder);
    row->Add(value, 1, wxALIGN_CENTER | wxRIGHT, kBorder);
    row->Add(8, 2, 0, wxALIGN_CENTER, kBorder);
    return row;
}

// The progress operations run at every progress point: a plain conversion instead of a
// formatter, and a label left alone when it already shows the text.
wxString Decimal(std::uint64_t value) {
    // Wide characters: the string's own, so no conversion either.
    wchar_t text[20];
    wchar_t* const end = text + 20;
    wchar_t* start = end;
    do {
        *--start = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return wxString(start, static_cast<std::size_t>(end - start));
}

void ShowLabel(wxWindow* window, const wxString& text) {
    if (window->GetLabel() != text) {
        window->SetLabel(text);
    }
}
}  // namespace

wxString UpdaterNotice() {
    return FromWindows1252("Copyright \251 Vantrel. All rights reserved.");
}

UpdateDialog::UpdateDialog(const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxDialog(nullptr, wxID_ANY, title, pos, size, kDialogStyle),
      m_toTransferValue(nullptr),
      m_transferredValue(nullptr),
      m_typeCombo(nullptr),
      m_portCombo(nullptr),
      m_updateButton(nullptr),
      m_gauge(nullptr),
      m_exitButton(nullptr),
      m_aboutButton(nullptr),
      m_source(nullptr),
      m_transferred(0),
      m_total(0) {
    UpdaterApp& app = wxGetApp();
    ApplyToolkitSettings();
    SetIcons(LoadAppIconBundle());

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(6, 6, 1, wxGROW, kBorder);

    // Icon at the left, the type chooser (or the title) centred in the rest.
    auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
    typeRow->Add(8, 2, 0, wxALIGN_CENTER | wxRIGHT, kBorder);
    typeRow->Add(new wxStaticBitmap(this, wxID_ANY, app.LoadAppIcon()), 0, wxALIGN_CENTER | wxRIGHT,
                 kBorder);
    typeRow->Add(1, 0, 1, wxGROW, kBorder);
    if (app.m_availableCount >= 2) {
        static const wxString placeholders[] = {"ZQ-7100 Configuration (Agent & Lookup)", "Dummy2",
                                                "Dummy3"};
        m_typeCombo =
            new wxComboBox(this, ID_UPDATE_TYPE, placeholders[0], wxDefaultPosition, wxDefaultSize,
                           WXSIZEOF(placeholders), placeholders, wxCB_READONLY);
        KeepCreationWidth(m_typeCombo);
        auto* label = new wxStaticText(this, wxID_ANY, "Update:");
        typeRow->Add(label, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, kBorder);
        typeRow->Add(m_typeCombo, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, kBorder);

        m_typeCombo->Clear();
        for (UpdateType row = 0; row < kUpdateTypeCount; ++row) {
            if (app.Availability(row)) {
                m_typeCombo->Append(app.TypeDisplayName(row), new UpdateType(row));
            }
        }
        // The last item is the highest available row, the one the start-up selected.
        m_typeCombo->SetSelection(static_cast<int>(m_typeCombo->GetCount()) - 1);
    } else {
        typeRow->Add(new wxStaticText(this, wxID_ANY, title), 0, wxALIGN_CENTER, kBorder);
    }
    typeRow->Add(1, 0, 1, wxGROW, kBorder);
    typeRow->Add(40, 2, 0, wxGROW, kBorder);

    auto* toTransferLabel = new wxStaticText(this, wxID_ANY, "Bytes to Transfer:");
    m_total = 0;
    m_toTransferValue = new wxStaticText(this, wxID_ANY, "(Unknown)");
    wxBoxSizer* toTransferRow = CountRow(toTransferLabel, m_toTransferValue);
    ShowToTransfer(m_total);

    auto* transferredLabel = new wxStaticText(this, wxID_ANY, "Bytes Transferred:");
    // Its slot is half the row, wide enough for any count, so a new count need not measure the
    // label again: the text stays where it was drawn, left-aligned in the slot.
    m_transferredValue =
        new wxStaticText(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    wxBoxSizer* transferredRow = CountRow(transferredLabel, m_transferredValue);

    auto* portLabel = new wxStaticText(this, wxID_ANY, "COM port:");
    static const wxString portPlaceholders[] = {"Dummy1", "Dummy2"};
    m_portCombo =
        new wxComboBox(this, wxID_ANY, portPlaceholders[0], wxDefaultPosition, wxDefaultSize,
                       WXSIZEOF(portPlaceholders), portPlaceholders, wxCB_READONLY);
    KeepCreationWidth(m_portCombo);
    wxBoxSizer* portRow = CountRow(portLabel, m_portCombo);
    m_portCombo->Clear();
    for (int port = 1; port <= 256; ++port) {
        m_portCombo->Append(wxString::Format("COM%i:", port));
    }
    m_portCombo->SetSelection(0);

    auto* updateRow = new wxBoxSizer(wxHORIZONTAL);
    m_updateButton = new wxButton(this, ID_UPDATE, "&Update...");
    m_gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                          wxGA_HORIZONTAL | wxGA_SMOOTH);
    updateRow->Add(m_updateButton, 0, wxALIGN_CENTER | wxRIGHT, kBorder);
    updateRow->Add(m_gauge, 1, wxALIGN_CENTER, kBorder);

    auto* notice = new wxStaticText(this, wxID_ANY, UpdaterNotice());

    auto* exitRow = new wxBoxSizer(wxHORIZONTAL);
    m_exitButton = new wxButton(this, wxID_OK, "&Exit");
    m_aboutButton = new wxButton(this, ID_ABOUT, "A&bout...");
    exitRow->Add(1, 0, 1, wxGROW, kBorder);
    exitRow->Add(m_exitButton, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, kBorder);
    exitRow->Add(1, 0, 1, wxGROW, kBorder);
    exitRow->Add(m_aboutButton, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, kBorder);
    exitRow->Add(1, 0, 1, wxGROW, kBorder);

    top->Add(typeRow, 0, wxGROW | wxALL, kBorder);
    top->Add(6, 6, 1, wxGROW, kBorder);
    top->Add(toTransferRow, 0, wxGROW | wxALL, kBorder);
    top->Add(transferredRow, 0, wxGROW | wxALL, kBorder);
    top->Add(portRow, 0, wxGROW | wxALL, kBorder);
    top->Add(updateRow, 0, wxGROW | wxALL, kBorder);
    top->Add(6, 6, 1, wxGROW, kBorder);
    top->Add(notice, 0, wxALIGN_CENTER, kBorder);
    top->Add(6, 6, 1, wxGROW, kBorder);
    top->Add(exitRow, 0, wxGROW | wxALL, kBorder);

    m_updateButton->SetDefault();

    top->SetMinSize(300, 200);
    SetSizerAndFit(top);
    SetAutoLayout(true);
    Centre(wxBOTH);

    wxCommandEvent initial(wxEVT_NULL, 0);
    OnUpdateTypeSelected(initial);
}

UpdateDialog::~UpdateDialog() {
    if (m_typeCombo != nullptr) {
        for (unsigned int i = 0; i < m_typeCombo->GetCount(); ++i) {
            delete static_cast<UpdateType*>(m_typeCombo->GetClientData(i));
        }
    }
    delete m_source;
}

void UpdateDialog::OnCloseRequest(wxCloseEvent& event) {
    // The dialog holds an image source exactly while a run is under way. Closing it then would
    // end the modal loop under the run, which goes on unseen with the port held: a user who
    // thinks the program has ended may switch the tester off in the middle of flashing.
    if (m_source != nullptr && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();  // the dialog's own closing
}

void UpdateDialog::OnUpdateTypeSelected(wxCommandEvent& event) {
    UpdaterApp& app = wxGetApp();
    if (event.GetEventType() == wxEVT_COMBOBOX) {
        // Chosen from the open list, the focus was in the list, not in the dialog.
        m_focusToRestore = m_typeCombo;
    }
    if (app.m_availableCount > 1 && m_typeCombo != nullptr) {
        const int selection = m_typeCombo->GetSelection();
        if (selection >= 0) {
            app.m_selectedType = *static_cast<UpdateType*>(m_typeCombo->GetClientData(selection));
        }
    }
    SetTitle(app.TypeTitle());
    ComputeTotal();
    ResetTransfer();
}

void UpdateDialog::ComputeTotal() {
    const UpdaterApp& app = wxGetApp();
    std::uint32_t total = 0;
    if (m_source != nullptr) {
        total = m_source->Total();
    } else if (app.m_selectedType != kUploadTestType && app.m_selectedType != kDeviceReadTestType &&
               app.m_selectedType != kTesterType) {
        const wxString name = app.SelectedFileName();
        // Only a regular file is an image: Linux opens a folder for reading and measures it as
        // huge, and the open of a FIFO waits for a writer, with the whole program.
        if (!name.empty() && wxFile::Access(name, wxFile::read) && wxFileExists(name)) {
            wxLogNull quiet;  // an unreadable file only means an unknown count
            wxFile file;
            if (file.Open(name, wxFile::read)) {
                const wxFileOffset size = file.Length();
                // An image too large for the count is refused by the run: unknown, as unreadable.
                if (size > 0 && static_cast<std::uint64_t>(size) <= kLargestImageSize) {
                    total = static_cast<std::uint32_t>(size);
                }
                file.Close();
            }
        }
    }
    m_total = total;
    ShowToTransfer(m_total);
}

void UpdateDialog::ResetTransfer() {
    delete m_source;
    m_source = nullptr;
    m_transferred = 0;
    ShowTransferred(0);
    ShowToTransfer(m_total);
    ShowPercent();
    SetGauge();
    EnableControls(false);
}

void UpdateDialog::EnableControls(bool busy) {
    if (busy) {
        RememberFocus();
    }
    m_portCombo->Enable(!busy);
    if (m_typeCombo != nullptr) {
        m_typeCombo->Enable(!busy);
    }
    m_updateButton->Enable(!busy);
    m_exitButton->Enable(!busy);
    m_aboutButton->Enable(!busy);
    // Repaint the changed controls while every window refuses input.
    wxSafeYield(nullptr, false);
    if (!busy) {
        RestoreFocus();
    }
    // The yield drew the dialog while it was disabled as a whole, and a run's wait comes next:
    // draw it as it now is, the run's controls disabled and the rest as they were.
    PaintNow(*this);
    if (busy) {
        wxBeginBusyCursor();
    } else if (wxIsBusy()) {
        wxEndBusyCursor();
    }
}

wxWindow* UpdateDialog::FocusedControl() const {
    wxWindow* const focused = wxWindow::FindFocus();
    if (focused == nullptr || focused == this || wxGetTopLevelParent(focused) != this) {
        return nullptr;
    }
    return focused;
}

void UpdateDialog::RememberFocus() {
    if (wxWindow* const focused = FocusedControl()) {
        m_focusToRestore = focused;
    }
}

void UpdateDialog::RestoreFocus() {
    wxWindow* target = m_focusToRestore;
    // Before the dialog is shown GTK gives the focus itself, to the first control.
    if (!IsShownOnScreen()) {
        return;
    }
    if (target == nullptr || !target->IsEnabled()) {
        if (FocusedControl() != nullptr) {
            return;  // still on a control
        }
        // Enter then starts a run as the default button does, Escape still ends the program.
        target = m_updateButton;
    }
    target->SetFocus();
}

void UpdateDialog::ShowTransferred(unsigned long count) {
    ShowLabel(m_transferredValue, Decimal(count));
}

void UpdateDialog::ShowToTransfer(unsigned long count) {
    ShowLabel(m_toTransferValue, count != 0 ? Decimal(count) : wxString("(Unknown)"));
}

std::uint64_t UpdateDialog::Percent() const {
    if (m_total == 0) {
        return 0;
    }
    // 64 bits hold 100 times any 32-bit count.
    return std::uint64_t{m_transferred} * 100u / m_total;
}

void UpdateDialog::ShowPercent() {
    ShowLabel(m_gauge, Decimal(Percent()) + '%');
}

void UpdateDialog::SetGauge() {
    const int value = static_cast<int>(std::min<std::uint64_t>(Percent(), m_gauge->GetRange()));
    // The percentage moves once in many points.
    if (m_gauge->GetValue() != value) {
        m_gauge->SetValue(value);
    }
}
