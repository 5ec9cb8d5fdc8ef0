// The About box: icon, heading, OK button, a few fixed lines and the notice.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

#include <cstddef>

class AboutDialog : public wxDialog {
public:
    AboutDialog(wxWindow* parent, const wxString& productName, const wxString& heading,
                const wxString& notice, std::size_t count, const wxString* lines);
    ~AboutDialog() override;

    // Rings the bell before the box appears.
    int ShowModal() override;
};
