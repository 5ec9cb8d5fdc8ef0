/*
 * Checks the About box in two ways: opened from the main dialog by a simulated button click, and
 * built directly with hand-picked arguments. In the first, a modal expectation stands in for the
 * user, copies what the box holds into a Seen and dismisses it, so the checks run after the box is
 * gone. A last test looks only at the notice text.
 */
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

#include "about_dialog.h"
#include "dialog_texts.h"
#include "image_folder.h"
#include "kit_gui_test.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {

// What the About box showed while it was up.
struct Seen {
    wxString title;
    std::vector<wxString> texts;
    bool hasIcon = false;
};

class ExpectAbout : public wxExpectModalBase<AboutDialog, ExpectAbout> {
public:
    explicit ExpectAbout(Seen* seen) : seen(seen) {}

protected:
    // The hook is const, so results leave through the seen pointer; the Seen must outlive the
    // expectation. Returning wxID_OK becomes the result of ShowModal().
    int OnInvoked(AboutDialog* box) const override {
        seen->title = box->GetTitle();
        seen->texts = StaticTexts(box);
        for (wxWindow* child : box->GetChildren()) {
            seen->hasIcon = seen->hasIcon || dynamic_cast<wxStaticBitmap*>(child) != nullptr;
        }
        return wxID_OK;
    }

private:
    Seen* seen;
};

TEST(AboutBox, ShowsTheSelectedTypeAndTheFixedLines) {
    ImageFolder folder;
    folder.Scan({"ZQ7BOOT.bin", "ZQ7APP.bin"});
    // The title is fixed here, so the scan has to come first. With the images of rows 3 (Boot) and
    // 15 (Application) present, the Application's title is expected.
    UpdateDialog dialog(wxGetApp().TypeTitle(), wxDefaultPosition, wxDefaultSize);

    Seen seen;
    wxCommandEvent click(wxEVT_BUTTON, ID_ABOUT);
    click.SetEventObject(dialog.m_aboutButton);
    // ProcessEvent() handles the click before it returns, so seen is filled by the next line.
    wxTEST_DIALOG(dialog.m_aboutButton->GetEventHandler()->ProcessEvent(click), ExpectAbout(&seen));

    EXPECT_EQ(seen.title, "About ZQ-7100 Application Update");
    const std::vector<wxString> expected = {
        "ZQ-7100 Application Update v3.2a", "GUI API: Windows (Win32)", "OS: Windows",
        "Hardware: **Unknown**",
        wxString::FromUTF8("Copyright \u00A9 Vantrel. All rights reserved.")};
    EXPECT_EQ(seen.texts, expected);
    EXPECT_TRUE(seen.hasIcon);
    EXPECT_EQ(dialog.GetTitle(), "ZQ-7100 Application Update");  // main dialog unchanged
}

TEST(AboutBox, WithoutLinesHasOnlyHeadingRowNoticeAndSpacers) {
    ImageFolder folder;
    folder.Scan({});
    AboutDialog box(nullptr, "Tester Update", "Tester Update v3.2a", "notice", 0, nullptr);
    EXPECT_EQ(box.GetTitle(), "About Tester Update");
    EXPECT_EQ(StaticTexts(&box), (std::vector<wxString>{"Tester Update v3.2a", "notice"}));
    auto* ok = dynamic_cast<wxButton*>(box.FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), "&OK");
    // Four spacers, the heading row and the notice.
    EXPECT_EQ(box.GetSizer()->GetItemCount(), 6u);
}

TEST(AboutBox, NoticeShowsTheCopyrightSign) {
    EXPECT_EQ(UpdaterNotice().utf8_string().find("\u00A9"), 10u);
}

}  // namespace
