/*
 * Runs the program as a scan for image files followed by one modal dialog. The scan must come
 * first, because the dialog's constructor reads the count, the flags and the selected row. The
 * dialog later changes m_selectedType, and the title and file name are worked out from it at each
 * call.
 */
#include "updater_app.h"

#include <wx/filefn.h>

#include "app_icon.h"
#include "legacy_text.h"
#include "update_dialog.h"

// The entry point itself lives with the executable; tests link everything above it.
wxIMPLEMENT_APP_NO_MAIN(UpdaterApp);

UpdaterApp::UpdaterApp() : m_selectedType(kTesterType), m_availableCount(0) {}

UpdaterApp::~UpdaterApp() = default;

bool UpdaterApp::OnInit() {
    ScanImageFiles();
    {
        // The inner block destroys the dialog before OnInit returns; the top window is cleared
        // first, so that the application keeps no pointer to it.
        UpdateDialog dialog(TypeTitle(), wxDefaultPosition, wxDefaultSize);
        SetTopWindow(&dialog);
        dialog.ShowModal();
        SetTopWindow(nullptr);
    }
    // No main loop: the dialog's modal loop was the program.
    return false;
}

void UpdaterApp::ScanImageFiles() {
    ClearUpdateTypeAvailable();
    m_availableCount = 0;
    m_selectedType = kTesterType;
    for (UpdateType row = 0; row < kTesterType; ++row) {
        const wxString name = TypeFileName(row);
        if (name.empty()) {
            continue;
        }
        // wxFileExists is false for a directory of that name.
        if (wxFileExists(name)) {
            if (!IsUpdateTypeAvailable(row)) {
                ++m_availableCount;
            }
            SetUpdateTypeAvailable(row);
            // Later rows overwrite earlier ones: with files for rows 2 and 15, the count is 2 and
            // row 15 is selected.
            m_selectedType = row;
        }
    }
}

wxString UpdaterApp::TypeTitle() const {
    return TypeDisplayName(DecisionType(m_selectedType)) + " Update";
}

wxString UpdaterApp::TypeFileName(UpdateType row) const {
    if (row < 0 || row >= kUpdateTypeCount) {
        return wxString();
    }
    return FromWindows1252(UpdateTypeFiles[row]);
}

wxString UpdaterApp::TypeDisplayName(UpdateType row) const {
    if (row < 0 || row >= kUpdateTypeCount) {
        return wxString();
    }
    return FromWindows1252(UpdateTypeNames[row]);
}

wxString UpdaterApp::SelectedFileName() const {
    // Row 20 stays selected only when the scan found no file, "srec.0" included.
    return TypeFileName(m_selectedType == kTesterType ? kUnknownRsnType : m_selectedType);
}

bool UpdaterApp::Availability(UpdateType row) const {
    return IsUpdateTypeAvailable(row);
}

wxIcon UpdaterApp::LoadAppIcon() const {
    return LoadAppIconAtDefaultSize();
}
