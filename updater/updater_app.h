// The application object: start-up scan, the shared selection and the catalogue accessors.
#pragma once

#include <wx/app.h>
#include <wx/icon.h>
#include <wx/string.h>

#include <cstdint>

#include "update_catalogue.h"

class UpdaterApp : public wxApp {
public:
    UpdaterApp();
    ~UpdaterApp() override;

    // The whole life of the program: scan, run the main dialog modally, return false.
    bool OnInit() override;

    // Marks the rows whose image file is in the current directory and selects the highest
    // (row 20 when there is none).
    void ScanImageFiles();

    // Display name of the selected row (19 taken as 0) followed by " Update".
    wxString TypeTitle() const;
    wxString TypeFileName(UpdateType row) const;
    wxString TypeDisplayName(UpdateType row) const;
    // Image file of the selected row; row 20 sends row 19's file.
    wxString SelectedFileName() const;
    bool Availability(UpdateType row) const;

    wxIcon LoadAppIcon() const;

    UpdateType m_selectedType;
    std::uint32_t m_availableCount;
};

wxDECLARE_APP(UpdaterApp);
