#include <gtest/gtest.h>

#include <string>

#include "legacy_text.h"
#include "update_catalogue.h"
#include "updater_app.h"

namespace {

struct TitleCase {
    UpdateType row;
    const char* title;
    const char* fileName;  // SelectedFileName()
};

void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << "row " << c.row;
}

class TitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(TitleTest, SelectedRowGivesTitleAndFile) {
    UpdaterApp& app = wxGetApp();
    const UpdateType saved = app.m_selectedType;
    app.m_selectedType = GetParam().row;
    EXPECT_EQ(app.TypeTitle(), GetParam().title);
    EXPECT_EQ(app.SelectedFileName(), GetParam().fileName);
    app.m_selectedType = saved;
}

INSTANTIATE_TEST_SUITE_P(Rows, TitleTest,
                         testing::Values(TitleCase{0, "RSN-520 Update", "RSN520.bin"},
                                         TitleCase{3, "ZQ-7100 Boot Update", "ZQ7BOOT.bin"},
                                         TitleCase{17, "ZQ-8200 32MB Upload Test Update",
                                                   "ZQ8200Test.bin"},
                                         // 19 stands for 0 but keeps its own file
                                         TitleCase{19, "RSN-520 Update", "srec.0"},
                                         // 20 sends row 19's file, never "NoFile.bin"
                                         TitleCase{20, "Tester Update", "srec.0"}),
                         [](const testing::TestParamInfo<TitleCase>& info) {
                             return "row_" + std::to_string(info.param.row);
                         });

TEST(Catalogue, AccessorsGiveTheRowsOwnCellsUnmapped) {
    const UpdaterApp& app = wxGetApp();
    EXPECT_EQ(app.TypeDisplayName(19), "Unknown Vantrel Product (RSN-520)");
    EXPECT_EQ(app.TypeDisplayName(12), "ZQ-7100 Configuration (+Agent+Lookup)");
    EXPECT_EQ(app.TypeFileName(20), "NoFile.bin");
    EXPECT_EQ(app.TypeFileName(18), "ZQ8200Dummy.bin");
    EXPECT_EQ(app.TypeFileName(21), "");
    EXPECT_EQ(app.TypeDisplayName(-1), "");
}

TEST(Catalogue, AvailabilityIsFalseOutsideTheTable) {
    const UpdaterApp& app = wxGetApp();
    SetUpdateTypeAvailable(20);
    SetUpdateTypeAvailable(21);  // ignored
    EXPECT_TRUE(app.Availability(20));
    EXPECT_FALSE(app.Availability(21));
    EXPECT_FALSE(app.Availability(-1));
    ClearUpdateTypeAvailable();
    EXPECT_FALSE(app.Availability(20));
}

// What each row sends and how is shown on the wire by the update run's row table; here only the
// one mapping that every per-row decision goes through.
TEST(Catalogue, RowNineteenDecidesAsRowZero) {
    EXPECT_EQ(DecisionType(19), 0);
    EXPECT_EQ(DecisionType(0), 0);
    EXPECT_EQ(DecisionType(20), 20);
}

TEST(LegacyText, Windows1252BytesShowAsTheirCharacters) {
    EXPECT_EQ(FromWindows1252("\225 A loose COM cable."),
              wxString::FromUTF8("\u2022 A loose COM cable."));
    EXPECT_EQ(FromWindows1252("\251 x"), wxString::FromUTF8("\u00A9 x"));
    EXPECT_EQ(FromWindows1252("plain"), "plain");
}

// A tester's answer line may hold any byte. The five bytes the code page leaves undefined show
// as the control characters of the same number, as on Windows, and the rest of the text stays.
TEST(LegacyText, BytesTheCodePageLeavesUndefinedKeepTheTextAround) {
    const struct {
        const char* bytes;
        const char* utf8;
    } cases[] = {
        {"DUM\x81MY,55", "DUM\u0081MY,55"},
        {"\x8D", "\u008D"},
        {"\x8F", "\u008F"},
        {"\x90", "\u0090"},
        {"\x9D\x95", "\u009D\u2022"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromWindows1252(c.bytes), wxString::FromUTF8(c.utf8)) << c.utf8;
    }
}

}  // namespace
