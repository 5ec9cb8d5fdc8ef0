/*
 * Checks the dialog against folders of small image files. Each test sets up an ImageFolder and
 * calls Scan, which leaves the selected row and the image count in the global application object;
 * only then is the dialog built, since its title, chooser and byte count come from that state.
 * Files changed after the scan show what a later choice reads from disk again. No transfer is run:
 * progress is set straight in the dialog's fields, and labels, gauge and enabled states are read
 * back.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <memory>
#include <string>
#include <vector>

#include "dialog_texts.h"
#include "fifo_watch.h"
#include "image_folder.h"
#include "update_dialog.h"
#include "updater_app.h"

namespace {

// Call it after Scan: the title is taken from the row the application has selected at that moment.
std::unique_ptr<UpdateDialog> MakeDialog() {
    return std::make_unique<UpdateDialog>(wxGetApp().TypeTitle(), wxDefaultPosition, wxDefaultSize);
}

// Compares whole labels, so "Update:" is not found inside a title such as "Tester Update".
bool Contains(const std::vector<wxString>& texts, const wxString& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// One folder and what the scan must make of it. The selected row is the highest one found, or 20
// with a count of 0 when there is no image.
struct ScanCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    UpdateType selected;
    std::uint32_t count;
    const char* title;
    std::vector<std::pair<UpdateType, const char*>> listed;  // rows and names in the combo box;
                                                             // empty: no combo box
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures
// instead of raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class StartupScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(StartupScanTest, SelectsHighestRowAndBuildsTheTypeRow) {
    const ScanCase& c = GetParam();
    ImageFolder folder;
    // The folders must exist before Scan, or the scan would never meet them.
    for (const std::string& name : c.folders) {
        folder.AddFolder(name);
    }
    folder.Scan(c.files);
    UpdaterApp& app = wxGetApp();
    EXPECT_EQ(app.m_selectedType, c.selected);
    EXPECT_EQ(app.m_availableCount, c.count);

    auto dialog = MakeDialog();
    EXPECT_EQ(dialog->GetTitle(), c.title);
    const std::vector<wxString> texts = StaticTexts(dialog.get());
    // With no image or just one there is nothing to choose, so the dialog has no combo box and the
    // checks below would dereference null.
    if (c.listed.empty()) {
        EXPECT_EQ(dialog->m_typeCombo, nullptr);
        EXPECT_TRUE(Contains(texts, c.title)) << "the title stands in for the chooser";
        EXPECT_FALSE(Contains(texts, "Update:"));
        return;
    }
    ASSERT_NE(dialog->m_typeCombo, nullptr);
    EXPECT_TRUE(Contains(texts, "Update:"));
    // Stops the test on a wrong count, because the loop below indexes the combo box by the
    // expected list.
    ASSERT_EQ(dialog->m_typeCombo->GetCount(), c.listed.size());
    for (unsigned int i = 0; i < c.listed.size(); ++i) {
        EXPECT_EQ(dialog->m_typeCombo->GetString(i), c.listed[i].second);
        // The item index is not the row: in the case "three", item 1 is row 3. The row is
        // therefore read through the item's client data.
        EXPECT_EQ(*static_cast<UpdateType*>(dialog->m_typeCombo->GetClientData(i)),
                  c.listed[i].first);
    }
    // Items ascend by row and the highest row is selected, so the selection is the last item:
    // index 2 of three.
    EXPECT_EQ(dialog->m_typeCombo->GetSelection(), static_cast<int>(c.listed.size()) - 1);
}

// The files of "three" are named in the order of rows 3, 15 and 0 but must be listed as 0, 3, 15.
// The case names become part of the test names, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Folders, StartupScanTest,
    testing::Values(ScanCase{"none", {}, {}, 20, 0, "Tester Update", {}},
                    ScanCase{"srec", {"srec.0"}, {}, 19, 1, "RSN-520 Update", {}},
                    ScanCase{"one", {"ZQ7APP.bin"}, {}, 15, 1, "ZQ-7100 Application Update", {}},
                    ScanCase{"three",
                             {"ZQ7BOOT.bin", "ZQ7APP.bin", "RSN520.bin"},
                             {},
                             15,
                             3,
                             "ZQ-7100 Application Update",
                             {{0, "RSN-520"}, {3, "ZQ-7100 Boot"}, {15, "ZQ-7100 Application"}}},
                    ScanCase{"test_rows",
                             {"ZQ8200Test.bin", "ZQ7BOOT.bin"},
                             {},
                             17,
                             2,
                             "ZQ-8200 32MB Upload Test Update",
                             {{3, "ZQ-7100 Boot"}, {17, "ZQ-8200 32MB Upload Test"}}},
                    // A folder of an image's name and the "Tester" row's own file are not images.
                    ScanCase{
                        "decoys", {"NoFile.bin"}, {"ZQ7BOOT.bin"}, 20, 0, "Tester Update", {}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Picks an item as the user would: the selection event goes through the event table.
void Choose(UpdateDialog& dialog, const wxString& item) {
    const int index = dialog.m_typeCombo->FindString(item);
    // A failed ASSERT leaves only this helper; the calling test goes on with the old selection.
    ASSERT_NE(index, wxNOT_FOUND) << item;
    dialog.m_typeCombo->SetSelection(index);
    // SetSelection sends no event, so one is built by hand. As a command event it travels from the
    // combo box up to the dialog, where the type and the id must match the table entry.
    wxCommandEvent event(wxEVT_COMBOBOX, ID_UPDATE_TYPE);
    event.SetEventObject(dialog.m_typeCombo);
    event.SetInt(index);
    dialog.m_typeCombo->GetEventHandler()->ProcessEvent(event);
}

TEST(UpdateTypeSelection, RetitlesAndRecomputesTheTotal) {
    ImageFolder folder;
    folder.AddFile("ZQ7BOOT.bin", 300);
    folder.AddFile("ZQ7APP.bin", 4096);
    folder.AddFile("ZQ7CFG.bin", 10);
    folder.Scan({"ZQ8200Test.bin", "ZQ8200Dummy.bin"});
    auto dialog = MakeDialog();
    // The last row is selected at start, a test row: its count is unknown until a run.
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "(Unknown)");

    folder.Remove("ZQ7CFG.bin");  // vanished after the scan
    // "(Unknown)" is reached in two ways: rows 17 and 18 are test rows, while row 9 has lost its
    // file. Going from 300 to 4096 shows that a new choice replaces the total and does not add to
    // it.
    const struct {
        const char* item;
        UpdateType row;
        const char* toTransfer;
    } cases[] = {
        {"ZQ-7100 Boot", 3, "300"},
        {"ZQ-7100 Application", 15, "4096"},
        {"ZQ-8200 32MB Upload Test", 17, "(Unknown)"},
        {"ZQ-7100 Configuration", 9, "(Unknown)"},
        {"ZQ-8200 32MB Dummy Device", 18, "(Unknown)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        Choose(*dialog, c.item);
        EXPECT_EQ(wxGetApp().m_selectedType, c.row);
        EXPECT_EQ(dialog->GetTitle(), wxString(c.item) + " Update");
        EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), c.toTransfer);
        EXPECT_EQ(dialog->m_transferredValue->GetLabel(), "0");
    }
}

// Linux opens a folder for reading and measures it as huge; it is no image file.
TEST(UpdateTypeSelection, AnImageThatBecameAFolderIsUnknown) {
    ImageFolder folder;
    folder.AddFile("ZQ7BOOT.bin", 300);
    // The second image is needed for a chooser to exist. Its row 15 is selected at start, so
    // choosing row 3 is a real change.
    folder.AddFile("ZQ7APP.bin", 4096);
    folder.Scan({});
    auto dialog = MakeDialog();
    folder.Remove("ZQ7BOOT.bin");
    folder.AddFolder("ZQ7BOOT.bin");
    Choose(*dialog, "ZQ-7100 Boot");
    // A total of 0 stands for an unknown size, and it is what the label shows as "(Unknown)".
    EXPECT_EQ(dialog->m_total, 0u);
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "(Unknown)");
}

// A FIFO that took an image's name after the scan is not opened: the open would wait, with
// the whole program, for someone to write to it.
TEST(UpdateTypeSelection, AnImageThatBecameAFifoIsUnknownAndNotOpened) {
    ImageFolder folder;
    folder.AddFile("ZQ7BOOT.bin", 300);
    folder.AddFile("ZQ7APP.bin", 4096);
    folder.Scan({});
    auto dialog = MakeDialog();
    // The name has to be free before the FIFO can take it.
    folder.Remove("ZQ7BOOT.bin");
    kit_test::FifoWatch fifo((folder.path / "ZQ7BOOT.bin").string());
    Choose(*dialog, "ZQ-7100 Boot");
    EXPECT_FALSE(fifo.Opened()) << "the choice opened the FIFO";
    EXPECT_EQ(dialog->m_total, 0u);
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "(Unknown)");
}

TEST(UpdateTypeSelection, TesterRowCountIsUnknownEvenWithItsFilePresent) {
    ImageFolder folder;
    // The empty folder is scanned first so that row 20 is selected; had srec.0 been there already,
    // the scan would have chosen row 19.
    folder.Scan({});
    folder.AddFile("srec.0", 500);  // appears after the scan: row 20 stays selected
    auto dialog = MakeDialog();
    EXPECT_EQ(wxGetApp().m_selectedType, kTesterType);
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "(Unknown)");
}

TEST(UpdateTypeSelection, SingleImageShowsItsSize) {
    ImageFolder folder;
    folder.AddFile("PLK310.bin", 1234);
    folder.Scan({});
    auto dialog = MakeDialog();
    // Nothing is chosen here, so the size has to be worked out while the dialog is built.
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "1234");
}

// Every text of the dialog's rows and buttons, in creation order: with two types the chooser's
// label leads; the notice line follows the port row.
TEST(UpdateDialogLayout, LabelsAndButtonsReadAsTheProgramsOwnTexts) {
    ImageFolder folder;
    folder.AddFile("ZQ7BOOT.bin", 1234);
    folder.Scan({"PLK310.bin"});
    auto dialog = MakeDialog();
    const std::vector<wxString> texts = StaticTexts(dialog.get());
    // Guards the indexing below. The seventh text is the notice line, whose wording is left
    // unchecked.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "Update:");
    EXPECT_EQ(texts[1], "Bytes to Transfer:");
    // ZQ7BOOT.bin has the higher row of the two images, so its size is the one shown.
    EXPECT_EQ(texts[2], "1234");
    EXPECT_EQ(texts[3], "Bytes Transferred:");
    EXPECT_EQ(texts[4], "0");
    EXPECT_EQ(texts[5], "COM port:");
    EXPECT_EQ(dialog->m_updateButton->GetLabel(), "&Update...");
    EXPECT_EQ(dialog->m_exitButton->GetLabel(), "&Exit");
    EXPECT_EQ(dialog->m_aboutButton->GetLabel(), "A&bout...");
}

TEST(UpdateDialogLayout, ChoosersKeepTheirPlaceholderWidthAndListEveryPort) {
    ImageFolder folder;
    folder.Scan({"ZQ7BOOT.bin", "PLK310.bin"});
    auto dialog = MakeDialog();
    // A chooser made with the short names alone would be narrower.
    wxComboBox narrow(dialog.get(), wxID_ANY, "ZQ-7100 Boot", wxDefaultPosition, wxDefaultSize, 0,
                      nullptr, wxCB_READONLY);
    // The box is on the stack although the dialog is its parent. Declared after the dialog, it is
    // destroyed first and leaves the child list; the other way round, the dialog would delete a
    // stack object.
    narrow.Append("PLK-310");
    EXPECT_GT(dialog->m_typeCombo->GetMinSize().x, narrow.GetBestSize().x);

    // Index i holds port i + 1, so index 9 reads "COM10:" and the last index, 255, reads
    // "COM256:".
    ASSERT_EQ(dialog->m_portCombo->GetCount(), 256u);
    EXPECT_EQ(dialog->m_portCombo->GetString(0), "COM1:");
    EXPECT_EQ(dialog->m_portCombo->GetString(9), "COM10:");
    EXPECT_EQ(dialog->m_portCombo->GetString(255), "COM256:");
    EXPECT_EQ(dialog->m_portCombo->GetSelection(), 0);
    EXPECT_EQ(dialog->GetDefaultItem(), dialog->m_updateButton);
    // wxDialog handles a click on a wxID_OK button itself and ends the modal loop with that value.
    EXPECT_EQ(dialog->m_exitButton->GetId(), wxID_OK);
    EXPECT_EQ(dialog->m_gauge->GetRange(), 100);
    const wxSize size = dialog->GetSize();
    EXPECT_GE(size.x, 300);
    EXPECT_GE(size.y, 200);
}

// The label may pass 100%, while the gauge stops at its range of 100.
struct PercentCase {
    std::uint32_t transferred;
    std::uint32_t total;
    const char* label;
    int gauge;
};

void PrintTo(const PercentCase& c, std::ostream* os) {
    *os << c.transferred << " of " << c.total;
}

class PercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, LabelAndGauge) {
    ImageFolder folder;
    folder.Scan({});
    auto dialog = MakeDialog();
    // Both calls below work from these two fields, so the fields are set first.
    dialog->m_transferred = GetParam().transferred;
    dialog->m_total = GetParam().total;
    dialog->ShowPercent();
    dialog->SetGauge();
    EXPECT_EQ(dialog->m_gauge->GetLabel(), GetParam().label);
    EXPECT_EQ(dialog->m_gauge->GetValue(), GetParam().gauge);
}

// Percentages are cut, not rounded: 999 of 1000 is 99.9 and reads "99%". The last case needs more
// than 32 bits, as 4294967295 * 100 is 429496729500.
INSTANTIATE_TEST_SUITE_P(Counts, PercentTest,
                         testing::Values(PercentCase{0, 0, "0%", 0},
                                         PercentCase{123, 0, "0%", 0},  // unknown total
                                         PercentCase{999, 1000, "99%", 99},
                                         PercentCase{4294967295u, 4294967295u, "100%", 100},
                                         PercentCase{1500, 1000, "150%", 100},
                                         PercentCase{4294967295u, 1, "429496729500%", 100}),
                         [](const testing::TestParamInfo<PercentCase>& info) {
                             // Gives names such as "999_of_1000". They must be unique within the
                             // suite, so no pair of counts may be repeated.
                             return std::to_string(info.param.transferred) + "_of_" +
                                    std::to_string(info.param.total);
                         });

TEST(ProgressTexts, CountsInFullAndZeroAsUnknown) {
    ImageFolder folder;
    folder.Scan({});
    auto dialog = MakeDialog();
    dialog->ShowTransferred(4294967295ul);
    EXPECT_EQ(dialog->m_transferredValue->GetLabel(), "4294967295");
    dialog->ShowToTransfer(4294967295ul);
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "4294967295");
    dialog->ShowToTransfer(0);
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "(Unknown)");

    dialog->m_transferred = 50;
    dialog->m_total = 100;
    dialog->ShowTransferred(50);
    dialog->SetGauge();
    // The total's label still reads "(Unknown)" from the call above, so the "100" expected below
    // proves that the reset writes it again from m_total. The total survives the reset; only the
    // transferred count goes back to 0.
    dialog->ResetTransfer();
    EXPECT_EQ(dialog->m_transferred, 0u);
    EXPECT_EQ(dialog->m_transferredValue->GetLabel(), "0");
    EXPECT_EQ(dialog->m_toTransferValue->GetLabel(), "100");
    EXPECT_EQ(dialog->m_gauge->GetValue(), 0);
    EXPECT_EQ(dialog->m_gauge->GetLabel(), "0%");
}

// The transferred count keeps the size the layout gave it: the widest count must fit there.
TEST(ProgressTexts, TheWidestCountFitsItsSlot) {
    ImageFolder folder;
    folder.Scan({});
    auto dialog = MakeDialog();
    dialog->ShowTransferred(4294967295ul);
    const wxStaticText* value = dialog->m_transferredValue;
    // Measured in the label's own font. The next check keeps the right edge inside the dialog,
    // where the text would otherwise be cut off.
    EXPECT_GE(value->GetSize().x, value->GetTextExtent("4294967295").x);
    EXPECT_LE(value->GetRect().GetRight(), dialog->GetClientSize().x);
}

// The parameter is the list of files to scan: two give a dialog with a type chooser, one gives a
// dialog without.
class EnableControlsTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(EnableControlsTest, BusyDisablesExactlyTheChoosersAndButtons) {
    ImageFolder folder;
    folder.Scan(GetParam());
    auto dialog = MakeDialog();
    std::vector<wxWindow*> controls = {dialog->m_portCombo, dialog->m_updateButton,
                                       dialog->m_exitButton, dialog->m_aboutButton};
    // The pointer is null for a single type, and the loops below dereference every entry.
    if (dialog->m_typeCombo != nullptr) {
        controls.push_back(dialog->m_typeCombo);
    }
    // wxWidgets counts nested busy cursors. One left over from earlier would make the checks below
    // meaningless, so the test stops here.
    ASSERT_FALSE(wxIsBusy());

    // The argument means busy: true disables the controls, false enables them again.
    dialog->EnableControls(true);
    for (wxWindow* control : controls) {
        EXPECT_FALSE(control->IsEnabled()) << control->GetLabel();
    }
    EXPECT_TRUE(dialog->m_gauge->IsEnabled());
    EXPECT_TRUE(dialog->m_toTransferValue->IsEnabled());
    EXPECT_TRUE(wxIsBusy());

    dialog->EnableControls(false);
    for (wxWindow* control : controls) {
        EXPECT_TRUE(control->IsEnabled()) << control->GetLabel();
    }
    EXPECT_FALSE(wxIsBusy());
}

INSTANTIATE_TEST_SUITE_P(Choosers, EnableControlsTest,
                         testing::Values(std::vector<std::string>{"ZQ7BOOT.bin", "ZQ7APP.bin"},
                                         std::vector<std::string>{"ZQ7APP.bin"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& info) {
                             return info.param.size() > 1 ? "with_type_chooser"
                                                          : "without_type_chooser";
                         });

}  // namespace
