// The two ZQ-8200 tests against simulated testers on a simulated port: headers, markers,
// trailers, every failure class, the destination file and the boxes.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include "run_fixture.h"
#include "zq8200_text.h"

namespace {

using testersim::DeviceReadTester;
using testersim::UploadTester;

const std::string kUploadTitle = "ZQ-8200 32MB Upload Test Update";
const std::string kDeviceTitle = "ZQ-8200 32MB Dummy Device Update";

class Zq8200Run : public ::testing::Test {
protected:
    void SetUp() override { line = kit_test::SimSerialDevice::attach("COM1"); }
    void TearDown() override { line->detach(); }

    TransferResult Run(UpdateType row, testersim::Tester& tester) {
        dialog = MakeDialog(row);
        MakeSource(*dialog);
        ConnectTester(*line, tester);
        return row == kUploadTestType ? dialog->RunUploadTest() : dialog->RunDeviceReadTest();
    }

    // The rate box must carry the count and the time it took, formatted as the run formats them.
    void ExpectRateBox(const SeenBox& box, std::uint32_t count, const std::string& caption) {
        const std::string prefix = std::to_string(count) + " bytes took ";
        ASSERT_EQ(box.message.rfind(prefix, 0), 0u) << box.message;
        const unsigned long ms = std::strtoul(box.message.c_str() + prefix.size(), nullptr, 10);
        EXPECT_EQ(box.message, RateText(count, static_cast<std::uint32_t>(ms)));
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.style, wxOK | wxICON_INFORMATION | wxCENTRE);
    }

    ScratchFolder folder;
    BoxRecorder boxes;
    std::shared_ptr<kit_test::SimSerialDevice> line;
    std::unique_ptr<UpdateDialog> dialog;
};

// ---- upload ----

struct UploadCase {
    const char* what;
    UploadTester::Options tester;
    TransferResult result;
};

void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.what;
}

class UploadResults : public Zq8200Run, public ::testing::WithParamInterface<UploadCase> {};

UploadTester::Options Upload(std::string length, std::uint64_t count, std::string noise = "",
                             std::string beforeEnd = "", std::string start = "Transmission starts:",
                             std::string end = "Transmission ends:") {
    UploadTester::Options o;
    o.lengthText = std::move(length);
    o.dataCount = count;
    o.noise = std::move(noise);
    o.beforeEnd = std::move(beforeEnd);
    o.startMarker = std::move(start);
    o.endMarker = std::move(end);
    return o;
}

TEST_P(UploadResults, EndsWithTheResultOfWhatTheTesterSent) {
    const UploadCase& c = GetParam();
    folder.Write("ZQ8200Test.bin", {});
    UploadTester tester(c.tester);
    EXPECT_EQ(Run(kUploadTestType, tester), c.result) << c.what;
    EXPECT_EQ(line->written_bytes(), std::vector<std::uint8_t>{'5'});
    EXPECT_FALSE(line->is_open());
    if (c.result == kTransferSuccess && c.tester.dataCount > 0) {
        ASSERT_EQ(boxes.boxes().size(), 1u);
        ExpectRateBox(boxes.boxes()[0], static_cast<std::uint32_t>(c.tester.dataCount),
                      kUploadTitle);
    } else {
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadResults,
    ::testing::Values(
        UploadCase{"one full window", Upload("8192", 8192), kTransferSuccess},
        UploadCase{"not a multiple of the window", Upload("10000", 10000), kTransferSuccess},
        UploadCase{"shorter than a window", Upload("  77", 77), kTransferSuccess},
        UploadCase{"empty", Upload("0", 0), kTransferSuccess},
        UploadCase{"noise before the start marker", Upload("300", 300, std::string("Tx\0n\xff", 5)),
                   kTransferSuccess},
        UploadCase{"0x00 inside the length",
                   Upload(std::string("3\0"
                                      "00",
                                      4),
                          300),
                   kTransferSuccess},
        UploadCase{"no start marker", Upload("300", 300, "", "", "Transmission start:"),
                   kTransferNotSynchronised},
        UploadCase{"length with a letter", Upload("12a", 12), kTransferBadStart},
        UploadCase{"empty length", Upload("", 0), kTransferBadStart},
        UploadCase{"length beyond 32 bits", Upload("4294967296", 0), kTransferBadStart},
        UploadCase{"negative length", Upload("-5", 0), kTransferBadStart},
        UploadCase{"fewer bytes than announced", Upload("10000", 9000), kTransferShortData},
        UploadCase{"noise before the end marker", Upload("300", 300, "", "~"), kTransferBadFinish},
        UploadCase{"wrong end marker",
                   Upload("300", 300, "", "", "Transmission starts:", "Transmission ended"),
                   kTransferBadFinish}));

// ---- device read ----

DeviceReadTester::Options Device(std::string header, std::uint64_t count,
                                 std::string trailer = "\n", std::string marker = ":DEV:DATA ",
                                 std::string noise = "") {
    DeviceReadTester::Options o;
    o.noise = std::move(noise);
    o.header = std::move(header);
    o.dataCount = count;
    o.trailer = std::move(trailer);
    o.marker = std::move(marker);
    return o;
}

struct DeviceCase {
    const char* what;
    DeviceReadTester::Options tester;
    TransferResult result;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.what;
}

class DeviceReadResults : public Zq8200Run, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceReadResults, WritesWhatArrivedAndEndsWithItsResult) {
    const DeviceCase& c = GetParam();
    const std::vector<std::uint8_t> before(20000, 'Z');
    folder.Write("ZQ8200Dummy.bin", before);
    DeviceReadTester tester(c.tester);
    EXPECT_EQ(Run(kDeviceReadTestType, tester), c.result) << c.what;
    EXPECT_EQ(tester.Commands(),
              (std::vector<std::string>{":DBG:DUMMY ON,55,2000000", ":DEV:SEL?", ":DEV:READ?"}));
    ASSERT_FALSE(boxes.boxes().empty());
    EXPECT_EQ(boxes.boxes()[0].caption, ":DEV:SEL Response");
    EXPECT_EQ(boxes.boxes()[0].message, "DUMMY,55");
    if (c.result != kTransferSuccess) {
        EXPECT_EQ(boxes.boxes().size(), 1u);
        return;
    }
    // Written from the start, not truncated: the bytes beyond the data stay.
    std::vector<std::uint8_t> expected = Image(c.tester.dataCount);
    expected.insert(expected.end(), before.begin() + static_cast<long>(c.tester.dataCount),
                    before.end());
    EXPECT_EQ(folder.Read("ZQ8200Dummy.bin"), expected);
    EXPECT_EQ(dialog->m_total, c.tester.dataCount);
    const bool commaTrailer = c.tester.trailer[0] == ',';
    ASSERT_EQ(boxes.boxes().size(), commaTrailer ? 3u : 2u);
    if (commaTrailer) {
        EXPECT_EQ(boxes.boxes()[1].caption, "ZQ-8200 Read Complete");
        EXPECT_EQ(boxes.boxes()[1].message, "Reading device returned: 55 done");
    }
    ExpectRateBox(boxes.boxes().back(), static_cast<std::uint32_t>(c.tester.dataCount),
                  kDeviceTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceReadResults,
    ::testing::Values(
        DeviceCase{"decimal header", Device("#510000", 10000), kTransferSuccess},
        DeviceCase{"hexadecimal header", Device(testersim::HexHeader(10000), 10000),
                   kTransferSuccess},
        DeviceCase{"two full windows", Device(testersim::DecimalHeader(16384), 16384),
                   kTransferSuccess},
        DeviceCase{"comma trailer ended by CR", Device("#3100", 100, ",55 done\r"),
                   kTransferSuccess},
        DeviceCase{"noise before the marker", Device("#15", 5, "\n", ":DEV:DATA ", ":DEV:DAT\r\n"),
                   kTransferSuccess},
        DeviceCase{"no marker", Device("#15", 5, "\n", ":DEV:DAT "), kTransferNotSynchronised},
        DeviceCase{"#000", Device("#000", 0), kTransferBadStart},
        DeviceCase{"0x00 in place of #",
                   Device(std::string("\0"
                                      "15",
                                      3),
                          5),
                   kTransferBadStart},
        DeviceCase{"letter as digit count", Device("#x5", 5), kTransferBadStart},
        DeviceCase{"letters in the length", Device("#5abcde", 5), kTransferBadStart},
        DeviceCase{"hex length beyond 32 bits", Device("#009100000000", 0), kTransferBadStart},
        DeviceCase{"fewer bytes than announced", Device("#510000", 9000), kTransferShortData},
        DeviceCase{"wrong trailer", Device("#3100", 100, "X"), kTransferBadFinish},
        DeviceCase{"no trailer", Device("#3100", 100, ""), kTransferBadFinish}));

// A tester that stops right after a full window: the next window's block read must not wait the
// driver's whole time-out for 8192 bytes (13.7 minutes) with the dialog frozen.
TEST_F(Zq8200Run, ATesterStoppingAfterAFullWindowEndsTheReceiveAtOnce) {
    folder.Write("ZQ8200Test.bin", {});
    UploadTester tester(Upload("16384", 8192, "", "", "Transmission starts:", ""));
    const std::uint64_t start = line->clock().now();
    EXPECT_EQ(Run(kUploadTestType, tester), kTransferShortData);
    EXPECT_EQ(dialog->m_transferred, 8192u);
    EXPECT_LT(line->clock().now() - start, 5000u);
}

// A full disk, made by a file-size limit on this process: the write of the second window is
// cut short, the run gives 3, and what was written stays in the file.
TEST_F(Zq8200Run, AFullDiskGives3AndKeepsWhatWasWritten) {
    folder.Write("ZQ8200Dummy.bin", {});
    DeviceReadTester tester(Device(testersim::DecimalHeader(30000), 30000));
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 12000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TransferResult result = Run(kDeviceReadTestType, tester);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, kTransferFileNotFound);
    const std::vector<std::uint8_t> written = folder.Read("ZQ8200Dummy.bin");
    EXPECT_GE(written.size(), 8192u);
    EXPECT_LE(written.size(), 12000u);
    EXPECT_EQ(written, Image(written.size()));
    EXPECT_FALSE(line->is_open());
    EXPECT_EQ(boxes.captions(), std::vector<std::string>{":DEV:SEL Response"});
}

}  // namespace
