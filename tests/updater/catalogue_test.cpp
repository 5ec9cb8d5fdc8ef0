#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "legacy_text.h"
#include "tester_line.h"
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

// The whole catalogue, written out independently of the program's tables: each row's display
// name and file, and what a run of the selected row decides from it (row 19 as row 0).
enum class Protocol { ByteAckWithLength, ByteAck, Xmodem, UploadTest, DeviceReadTest };
// ParityCode values.
constexpr int kNone = 0, kOdd = 1, kEven = 3, kMark = 5, kSpace = 7;
constexpr int kNoCommand = -1;

struct CatalogueRow {
    const char* name;
    const char* file;
    Protocol protocol;
    int portParity;   // the port, and a command frame after its first byte
    int frameParity;  // a command frame's first byte
    int command;      // first byte of the command frames
};

const CatalogueRow kCatalogue[] = {
    {"RSN-520", "RSN520.bin", Protocol::ByteAckWithLength, kEven, kEven, 0x80},
    {"PLK-310", "PLK310.bin", Protocol::ByteAck, kSpace, kMark, 0x80},
    {"ZQ-6300 Application", "ZQ6300.bin", Protocol::ByteAck, kEven, kOdd, 0xC0},
    {"ZQ-7100 Boot", "ZQ7BOOT.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Re-programmer", "ZQ7REPRO.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Xilinx: EPROMs", "ZQ7FPGA1.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Xilinx: CF", "ZQ7FPGA2.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Xilinx: Felbor", "ZQ7FPGA3.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Xilinx: Marvost", "ZQ7FPGA4.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Configuration", "ZQ7CFG.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Configuration (+Agent)", "ZQ7CFGA.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Configuration (+Lookup)", "ZQ7CFGL.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Configuration (+Agent+Lookup)", "ZQ7CFGAL.bin", Protocol::Xmodem, kNone, kNone,
     kNoCommand},
    {"ZQ-7100 Agent", "ZQ7AGENT.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Universal Serial Link", "ZQ7SERLK.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Application", "ZQ7APP.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-7100 Upgrade", "ZQ7UPG.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
    {"ZQ-8200 32MB Upload Test", "ZQ8200Test.bin", Protocol::UploadTest, kNone, kNone, kNoCommand},
    {"ZQ-8200 32MB Dummy Device", "ZQ8200Dummy.bin", Protocol::DeviceReadTest, kNone, kNone,
     kNoCommand},
    {"Unknown Vantrel Product (RSN-520)", "srec.0", Protocol::ByteAckWithLength, kEven, kEven,
     0x80},
    {"Tester", "NoFile.bin", Protocol::Xmodem, kNone, kNone, kNoCommand},
};

// The run the update run starts for the selected row, as it chooses it.
Protocol RunProtocol(UpdateType row) {
    switch (UpdateTypeProtocols[DecisionType(row)]) {
        case TransferProtocol::ByteAcknowledgedWithLength:
            return Protocol::ByteAckWithLength;
        case TransferProtocol::ByteAcknowledged:
            return Protocol::ByteAck;
        case TransferProtocol::UploadTest:
            return Protocol::UploadTest;
        case TransferProtocol::DeviceReadTest:
            return Protocol::DeviceReadTest;
        case TransferProtocol::XmodemCrc:
            break;
    }
    return Protocol::Xmodem;
}

TEST(Catalogue, EveryRowAsTheTableGivesIt) {
    UpdaterApp& app = wxGetApp();
    const UpdateType saved = app.m_selectedType;
    ASSERT_EQ(std::size(kCatalogue), static_cast<std::size_t>(kUpdateTypeCount));
    for (UpdateType row = 0; row < kUpdateTypeCount; ++row) {
        const CatalogueRow& c = kCatalogue[row];
        app.m_selectedType = row;
        EXPECT_EQ(app.TypeDisplayName(row), c.name) << "row " << row;
        EXPECT_EQ(app.TypeFileName(row), c.file) << "row " << row;
        EXPECT_EQ(RunProtocol(row), c.protocol) << "row " << row;
        EXPECT_EQ(RunSendsLengthText(), c.protocol == Protocol::ByteAckWithLength) << "row " << row;
        EXPECT_EQ(RunPortParity(), c.portParity) << "row " << row;
        EXPECT_EQ(RunFrameParity(), c.frameParity) << "row " << row;
        if (c.command != kNoCommand) {
            EXPECT_EQ(RunCommandByte(), c.command) << "row " << row;
        }
    }
    app.m_selectedType = saved;
}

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
