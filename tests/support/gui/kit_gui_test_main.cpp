// GoogleTest main for GUI suites: starts wxWidgets on the display (Xvfb in CI) without running
// any main loop, and makes sure that no modal dialog or assertion box can block a test.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "kit_gui_test.h"

namespace {

// Last of all hooks: a dialog that no wxTEST_DIALOG answered fails the test and is cancelled.
class UnexpectedDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (dialog == kit_test::RealModal::Allowed()) {
            return wxID_NONE;
        }
        ADD_FAILURE() << "Unexpected modal dialog \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wxWidgets assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " "
        << msg.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    // A program under test may bring its own application class; otherwise a plain GUI one.
    if (wxApp::GetInitializerFunction() == nullptr) {
        wxApp::SetInstance(new wxApp);
    }
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "Cannot start wxWidgets: is there a display (xvfb-run)?\n");
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    UnexpectedDialogHook hook;
    hook.Register();
    const int result = RUN_ALL_TESTS();
    hook.Unregister();
    wxEntryCleanup();
    return result;
}
