// The two ZQ-8200 tests against simulated testers on a simulated port: headers, markers,
// trailers, every failure class, the destination file and the boxes.
// The port declarations go first: the toolkit's headers define TRUE and FALSE as macros.
#include "sim_serial_device.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <map>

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

    // On the virtual clock the elapsed time is known, and with it the whole text.
    void ExpectRateBox(const SeenBox& box, const char* text, const std::string& caption) {
        EXPECT_EQ(box.message, text);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.style, wxOK | wxICON_INFORMATION | wxCENTRE);
    }

    // An upload test shows only its rate box, or no box at all when `rate` is null.
    void ExpectOnlyUploadRateBox(const char* rate) {
        if (rate != nullptr) {
            ASSERT_EQ(boxes.boxes().size(), 1u);
            ExpectRateBox(boxes.boxes()[0], rate, kUploadTitle);
        } else {
            EXPECT_TRUE(boxes.boxes().empty());
        }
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
    const char* rate = nullptr;  // the rate box, when one comes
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
    ExpectOnlyUploadRateBox(c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadResults,
    ::testing::Values(
        // Everything arrives at once: no time passes between t0 and t1, which counts as 1 ms.
        UploadCase{"one full window", Upload("8192", 8192), kTransferSuccess,
                   "8192 bytes took 1ms - rate 7.812500MB/s."},
        UploadCase{"not a multiple of the window", Upload("10000", 10000), kTransferSuccess,
                   "10000 bytes took 1ms - rate 9.536743MB/s."},
        UploadCase{"a mebibyte", Upload("1048576", 1048576), kTransferSuccess,
                   "1048576 bytes took 1ms - rate 1000.000000MB/s."},
        UploadCase{"shorter than a window", Upload("  77", 77), kTransferSuccess,
                   "77 bytes took 1ms - rate 0.073433MB/s."},
        UploadCase{"empty", Upload("0", 0), kTransferSuccess},
        UploadCase{"noise before the start marker", Upload("300", 300, std::string("Tx\0n\xff", 5)),
                   kTransferSuccess, "300 bytes took 1ms - rate 0.286102MB/s."},
        UploadCase{"0x00 inside the length",
                   Upload(std::string("3\0"
                                      "00",
                                      4),
                          300),
                   kTransferSuccess, "300 bytes took 1ms - rate 0.286102MB/s."},
        UploadCase{"no start marker", Upload("300", 300, "", "", "Transmission start:"),
                   kTransferNotSynchronised},
        UploadCase{"length with a letter", Upload("12a", 12), kTransferBadStart},
        UploadCase{"empty length", Upload("", 0), kTransferBadStart},
        UploadCase{"length beyond 32 bits", Upload("4294967296", 0), kTransferBadStart},
        UploadCase{"negative length", Upload("-5", 0), kTransferBadStart},
        UploadCase{"length with a plus sign", Upload("+1024", 1024), kTransferSuccess,
                   "1024 bytes took 1ms - rate 0.976562MB/s."},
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
    const char* rate = nullptr;  // the rate box, when one comes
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
    ExpectRateBox(boxes.boxes().back(), c.rate, kDeviceTitle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceReadResults,
    ::testing::Values(
        DeviceCase{"decimal header", Device("#510000", 10000), kTransferSuccess,
                   "10000 bytes took 1ms - rate 9.536743MB/s."},
        DeviceCase{"hexadecimal header", Device(testersim::HexHeader(10000), 10000),
                   kTransferSuccess, "10000 bytes took 1ms - rate 9.536743MB/s."},
        DeviceCase{"two full windows", Device(testersim::DecimalHeader(16384), 16384),
                   kTransferSuccess, "16384 bytes took 1ms - rate 15.625000MB/s."},
        DeviceCase{"comma trailer ended by CR", Device("#3100", 100, ",55 done\r"),
                   kTransferSuccess, "100 bytes took 1ms - rate 0.095367MB/s."},
        DeviceCase{"noise before the marker", Device("#15", 5, "\n", ":DEV:DATA ", ":DEV:DAT\r\n"),
                   kTransferSuccess, "5 bytes took 1ms - rate 0.004768MB/s."},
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
        DeviceCase{"plus sign in the length", Device("#5+1024", 1024), kTransferSuccess,
                   "1024 bytes took 1ms - rate 0.976562MB/s."},
        DeviceCase{"plus signs in the hexadecimal header", Device("#0+4+3FF", 1023),
                   kTransferSuccess, "1023 bytes took 1ms - rate 0.975609MB/s."},
        DeviceCase{"minus sign in the length", Device("#5-1024", 0), kTransferBadStart},
        DeviceCase{"hex length beyond 32 bits", Device("#009100000000", 0), kTransferBadStart},
        DeviceCase{"fewer bytes than announced", Device("#510000", 9000), kTransferShortData},
        DeviceCase{"wrong trailer", Device("#3100", 100, "X"), kTransferBadFinish},
        DeviceCase{"no trailer", Device("#3100", 100, ""), kTransferBadFinish}));

// ---- a tester that pauses or falls silent, on the virtual clock ----

// Data of an upload sent in pieces, each a number of milliseconds after the one before.
struct Piece {
    std::uint64_t afterMs;
    std::uint64_t count;
};

struct PacedCase {
    const char* what;
    std::uint64_t announced;
    std::vector<Piece> pieces;  // the end marker follows the last piece at once
    TransferResult result;
    std::uint32_t transferred;
    std::uint64_t end;           // ms from the length's arrival (t0) to the end of the run
    const char* rate = nullptr;  // the rate box, when one comes
};

void PrintTo(const PacedCase& c, std::ostream* os) {
    *os << c.what;
}

// A burst of `first` bytes, then single bytes `everyMs` apart.
std::vector<Piece> Trickle(std::uint64_t first, std::uint64_t everyMs, std::size_t singles) {
    std::vector<Piece> pieces{{0, first}};
    pieces.insert(pieces.end(), singles, Piece{everyMs, 1});
    return pieces;
}

class PacedUpload : public Zq8200Run, public ::testing::WithParamInterface<PacedCase> {};

TEST_P(PacedUpload, IsReceivedAsLongAsNoReadWaitsASecondForItsFirstByte) {
    const PacedCase& c = GetParam();
    folder.Write("ZQ8200Test.bin", {});
    dialog = MakeDialog(kUploadTestType);
    MakeSource(*dialog);
    std::uint64_t sent = 0;
    line->set_peer([&](kit_test::SimSerialDevice& device, const std::vector<std::uint8_t>&) {
        device.feed("Transmission starts:" + std::to_string(c.announced) + ":");
        std::uint64_t at = 0;
        for (const Piece& piece : c.pieces) {
            at += piece.afterMs;
            testersim::Bytes bytes = testersim::PatternData(sent + piece.count);
            device.feed_after(at, {bytes.begin() + static_cast<long>(sent), bytes.end()});
            sent += piece.count;
        }
        device.feed_after(at, testersim::ToBytes("Transmission ends:"));
    });
    const std::uint64_t t0 = line->clock().now();
    EXPECT_EQ(dialog->RunUploadTest(), c.result);
    EXPECT_EQ(dialog->m_transferred, c.transferred);
    EXPECT_EQ(line->clock().now() - t0, c.end);
    ExpectOnlyUploadRateBox(c.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PacedUpload,
    ::testing::Values(
        // The first read of the first window waits 600 ms for its first byte.
        PacedCase{"late start",
                  16384,
                  {{600, 16384}},
                  kTransferSuccess,
                  16384,
                  600,
                  "16384 bytes took 600ms - rate 0.026042MB/s."},
        // The second window's first read waits half a second.
        PacedCase{"pause at a window boundary",
                  16384,
                  {{0, 8192}, {500, 8192}},
                  kTransferSuccess,
                  16384,
                  500,
                  "16384 bytes took 500ms - rate 0.031250MB/s."},
        // A read ends 100 ms after 100 bytes; the window, 100 ms old, goes on with a read
        // that waits for the rest.
        PacedCase{"pause inside a window",
                  16384,
                  {{0, 100}, {400, 16284}},
                  kTransferSuccess,
                  16384,
                  400,
                  "16384 bytes took 400ms - rate 0.039062MB/s."},
        // After a full window nothing comes (the end marker only 100 s later): the next read
        // waits a second for its first byte and is empty; the window, older than 200 ms, ends
        // the receive.
        PacedCase{"silence after a full window",
                  16384,
                  {{0, 8192}, {100000, 0}},
                  kTransferShortData,
                  8192,
                  1000},
        // Ten bytes every 150 ms: the second read of the window ends at 250 ms, after the
        // window's 200 ms; 20 bytes is a short window, which ends the receive.
        PacedCase{"a window ended by its 200 ms",
                  16384,
                  {{0, 10}, {150, 10}, {150, 10}, {150, 16354}},
                  kTransferShortData,
                  20,
                  250},
        // A trickle keeps no read going: the second read takes the byte at 150 ms and ends
        // 100 ms later, in a window that is then 250 ms old.
        PacedCase{"single bytes 150 ms apart", 16384, Trickle(100, 150, 20), kTransferShortData,
                  101, 250},
        // The first read takes a byte 60 ms after the burst and ends 160 ms into the window,
        // which goes on: its next read waits for the rest.
        PacedCase{"a read ending 160 ms into its window",
                  16384,
                  {{0, 100}, {60, 1}, {340, 16283}},
                  kTransferSuccess,
                  16384,
                  400,
                  "16384 bytes took 400ms - rate 0.039062MB/s."},
        // The second read takes a byte at 110 ms and ends at 210 ms: the window ends short.
        PacedCase{"a read ending 210 ms into its window",
                  16384,
                  {{0, 100}, {110, 1}, {290, 16283}},
                  kTransferShortData,
                  101,
                  210}));

// ---- answers on each side of the read limit, on the virtual clock ----

// A piece of a tester's answer, sent `afterMs` after the piece before it (the first piece, after
// the command it answers).
struct Timed {
    std::uint64_t afterMs;
    std::string bytes;
};
using Answers = std::map<std::string, std::vector<Timed>>;  // by the command the PC wrote

std::string Data(std::uint64_t count) {
    const testersim::Bytes bytes = testersim::PatternData(count);
    return std::string(bytes.begin(), bytes.end());
}

// The upload of 300 bytes, its start marker, length and data each that late.
Answers LateUpload(std::uint64_t marker, std::uint64_t length, std::uint64_t data) {
    return {{"5",
             {{marker, "Transmission starts:"},
              {length, "300:"},
              {data, Data(300) + "Transmission ends:"}}}};
}

// The device read of 100 bytes, its ":DEV:SEL?" line, marker, header digits and data each that
// late.
Answers LateDeviceRead(std::uint64_t line, std::uint64_t marker, std::uint64_t digits,
                       std::uint64_t data) {
    return {{":DBG:DUMMY ON,55,2000000\n", {{0, "OK\n"}}},
            {":DEV:SEL?\n", {{line, "DUMMY,55\n"}}},
            {":DEV:READ?\n",
             {{marker, ":DEV:DATA "}, {0, "#3"}, {digits, "100"}, {data, Data(100) + "\n"}}}};
}

struct LateCase {
    const char* what;
    UpdateType row;
    Answers answers;
    TransferResult result;
    const char* lineBox = nullptr;  // the device read's ":DEV:SEL Response" box
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.what;
}

class LateAnswer : public Zq8200Run, public ::testing::WithParamInterface<LateCase> {};

// Every read of a marker, a length, a header piece or a line, and a window's wait for its first
// byte, takes what completes within 1000 ms and nothing later. A silent line is read in steps of
// 250 ms; these answers come between the steps.
TEST_P(LateAnswer, IsTakenWithinTheReadLimitAndNotAfterIt) {
    const LateCase& c = GetParam();
    folder.Write("ZQ8200Test.bin", {});
    folder.Write("ZQ8200Dummy.bin", {});
    dialog = MakeDialog(c.row);
    MakeSource(*dialog);
    line->set_peer([&c](kit_test::SimSerialDevice& device, const std::vector<std::uint8_t>& bytes) {
        const auto found = c.answers.find(std::string(bytes.begin(), bytes.end()));
        if (found == c.answers.end()) {
            return;
        }
        std::uint64_t at = 0;
        for (const Timed& piece : found->second) {
            at += piece.afterMs;
            device.feed_after(at, testersim::ToBytes(piece.bytes));
        }
    });
    if (c.row == kUploadTestType) {
        EXPECT_EQ(dialog->RunUploadTest(), c.result);
        return;
    }
    EXPECT_EQ(dialog->RunDeviceReadTest(), c.result);
    ASSERT_FALSE(boxes.boxes().empty());
    EXPECT_EQ(boxes.boxes()[0].caption, ":DEV:SEL Response");
    EXPECT_EQ(boxes.boxes()[0].message, c.lineBox);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateAnswer,
    ::testing::Values(
        LateCase{"start marker at 900 ms", kUploadTestType, LateUpload(900, 0, 0),
                 kTransferSuccess},
        LateCase{"start marker at 1100 ms", kUploadTestType, LateUpload(1100, 0, 0),
                 kTransferNotSynchronised},
        LateCase{"length at 900 ms", kUploadTestType, LateUpload(0, 900, 0), kTransferSuccess},
        LateCase{"length at 1100 ms", kUploadTestType, LateUpload(0, 1100, 0), kTransferBadStart},
        LateCase{":DEV:SEL? line at 900 ms", kDeviceReadTestType, LateDeviceRead(900, 0, 0, 0),
                 kTransferSuccess, "DUMMY,55"},
        // The line comes after the box, as noise before the marker.
        LateCase{":DEV:SEL? line at 1100 ms", kDeviceReadTestType, LateDeviceRead(1100, 0, 0, 0),
                 kTransferSuccess, ""},
        LateCase{"marker at 900 ms", kDeviceReadTestType, LateDeviceRead(0, 900, 0, 0),
                 kTransferSuccess, "DUMMY,55"},
        LateCase{"marker at 1100 ms", kDeviceReadTestType, LateDeviceRead(0, 1100, 0, 0),
                 kTransferNotSynchronised, "DUMMY,55"},
        LateCase{"header digits at 900 ms", kDeviceReadTestType, LateDeviceRead(0, 0, 900, 0),
                 kTransferSuccess, "DUMMY,55"},
        LateCase{"header digits at 1100 ms", kDeviceReadTestType, LateDeviceRead(0, 0, 1100, 0),
                 kTransferBadStart, "DUMMY,55"},
        LateCase{"data at 900 ms", kDeviceReadTestType, LateDeviceRead(0, 0, 0, 900),
                 kTransferSuccess, "DUMMY,55"},
        LateCase{"data at 1100 ms", kDeviceReadTestType, LateDeviceRead(0, 0, 0, 1100),
                 kTransferShortData, "DUMMY,55"}));

// A tester that answers nothing: each command's line is waited for a second, the user sees an
// empty answer, and the marker search gives up a second after the read command.
TEST_F(Zq8200Run, ASilentDeviceReadTesterCostsTwoReadTimeOutsAndAnEmptyBoxThenGives6) {
    folder.Write("ZQ8200Dummy.bin", {});
    DeviceReadTester::Options options;
    options.silent = true;
    DeviceReadTester tester(options);
    const std::uint64_t start = line->clock().now();
    EXPECT_EQ(Run(kDeviceReadTestType, tester), kTransferNotSynchronised);
    EXPECT_EQ(tester.Commands(),
              (std::vector<std::string>{":DBG:DUMMY ON,55,2000000", ":DEV:SEL?", ":DEV:READ?"}));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, ":DEV:SEL Response");
    EXPECT_EQ(boxes.boxes()[0].message, "");
    EXPECT_EQ(boxes.boxes()[0].tick - start, 2000u);
    EXPECT_EQ(line->clock().now() - start, 3000u);
    EXPECT_FALSE(line->is_open());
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
