/*
 * Runs OnInit once over a folder with two images and checks the state it leaves behind.
 * wxTEST_DIALOG hooks the modal loop, so the dialog is answered without a user, and what the hook
 * saw comes back through pointers to the test's locals.
 */
#include "image_folder.h"
#include "kit_gui_test.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {

// Records the main dialog as OnInit shows it, then closes it as the Exit button does.
class ExpectMainDialog : public wxExpectModalBase<UpdateDialog, ExpectMainDialog> {
public:
    ExpectMainDialog(wxString* title, bool* wasTopWindow)
        : title(title), wasTopWindow(wasTopWindow) {}

protected:
    // Runs while the dialog still exists, the only time its title and top window status can be
    // read.
    int OnInvoked(UpdateDialog* dialog) const override {
        *title = dialog->GetTitle();
        *wasTopWindow = wxTheApp->GetTopWindow() == dialog;
        return wxID_OK;
    }

private:
    wxString* title;
    bool* wasTopWindow;
};

TEST(Startup, OnInitRunsOneModalDialogAndEndsTheProgram) {
    ImageFolder folder;
    folder.AddFile("ZQ7BOOT.bin");
    folder.AddFile("ZQ7UPG.bin");
    wxString title;
    bool wasTopWindow = false;
    bool result = true;
    wxTEST_DIALOG(result = wxGetApp().OnInit(), ExpectMainDialog(&title, &wasTopWindow));
    EXPECT_FALSE(result) << "a true result would start the main loop";
    EXPECT_EQ(title, "ZQ-7100 Upgrade Update");
    EXPECT_TRUE(wasTopWindow);
    EXPECT_EQ(wxGetApp().m_availableCount, 2u);
    EXPECT_EQ(wxTheApp->GetTopWindow(), nullptr) << "the dialog is gone";
}

}  // namespace
