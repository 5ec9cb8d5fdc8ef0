/*
 * Builds a modal box from an icon, a heading, an OK button and a run of text lines, then opens it
 * for the update dialog. The constructor creates the child windows and nests the rows in one
 * vertical sizer, which finally sets the dialog's size. The button handler supplies the texts,
 * keeps the box on its own stack and returns once the user has closed it.
 */
#include "about_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "update_dialog.h"
#include "updater_app.h"

namespace {
constexpr int kBorder = 6;
}  // namespace

AboutDialog::AboutDialog(wxWindow* parent, const wxString& productName, const wxString& heading,
                         const wxString& notice, std::size_t count, const wxString* lines)
    : wxDialog(parent, wxID_ANY, "About " + productName, wxDefaultPosition, wxDefaultSize,
               // The close box comes with the system menu on Windows; GTK asks for it by name.
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxGetApp().LoadAppIcon());
    auto* headingText = new wxStaticText(this, wxID_ANY, heading);
    // The stock wxID_OK identifier lets wxDialog end the modal loop itself, so no click handler is
    // bound.
    auto* ok = new wxButton(this, wxID_OK, "&OK");

    // Icon at the left, button at the right, the heading centred between them.
    auto* headingRow = new wxBoxSizer(wxHORIZONTAL);
    headingRow->SetMinSize(256, 0);
    headingRow->Add(8, 2, 0, wxALIGN_CENTER | wxRIGHT, kBorder);
    headingRow->Add(icon, 0, wxALIGN_CENTER | wxRIGHT, kBorder);
    // This spacer and its twin after the heading both have proportion 1, so 40 spare pixels become
    // 20 on either side.
    headingRow->Add(6, 2, 1, wxGROW, kBorder);
    headingRow->Add(headingText, 0, wxALIGN_CENTER | wxRIGHT, kBorder);
    headingRow->Add(6, 2, 1, wxGROW, kBorder);
    headingRow->Add(ok, 0, wxALIGN_CENTER | wxRIGHT, kBorder);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(2, 8, 0, wxGROW | wxLEFT | wxRIGHT | wxTOP, kBorder);
    top->Add(headingRow, 0, wxGROW, kBorder);
    top->Add(2, 8, 1, wxGROW | wxLEFT | wxRIGHT | wxTOP, kBorder);
    // The caller guarantees at least count strings at lines; a count of 0 adds no row and leaves
    // the pointer unread.
    for (std::size_t i = 0; i < count; ++i) {
        auto* lineRow = new wxBoxSizer(wxHORIZONTAL);
        lineRow->Add(32, 0, 1, wxALIGN_CENTER | wxRIGHT, kBorder);
        lineRow->Add(new wxStaticText(this, wxID_ANY, lines[i]), 0, wxALIGN_CENTER | wxTOP,
                     kBorder);
        lineRow->Add(32, 0, 1, wxALIGN_CENTER | wxRIGHT, kBorder);
        top->Add(lineRow, 0, wxGROW | wxLEFT | wxRIGHT, kBorder);
    }
    auto* noticeText = new wxStaticText(this, wxID_ANY, notice);
    top->Add(2, 8, 1, wxGROW | wxLEFT | wxRIGHT | wxTOP, kBorder);
    top->Add(noticeText, 0, wxALIGN_CENTER | wxTOP, kBorder);
    top->Add(2, 8, 0, wxGROW | wxLEFT | wxRIGHT, kBorder);

    SetAutoLayout(true);
    // Fitting also makes this the minimum size, so resizing cannot cut off the contents. Centring
    // comes after it because it needs the final size.
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

AboutDialog::~AboutDialog() = default;

int AboutDialog::ShowModal() {
    wxBell();
    return wxDialog::ShowModal();
}

void UpdateDialog::OnAbout(wxCommandEvent& /*event*/) {
    static const wxString AboutLines[] = {"GUI API: Windows (Win32)", "OS: Windows",
                                          "Hardware: **Unknown**"};
    const wxString title = wxGetApp().TypeTitle();
    AboutDialog box(this, title, title + " v3.2a", UpdaterNotice(), WXSIZEOF(AboutLines),
                    AboutLines);
    box.ShowModal();
}
