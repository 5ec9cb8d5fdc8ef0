// tester-sim, the program that plays a tester for people and scripts: after a byte-acknowledged
// run of the updater it writes what it received to its --out file; a device read tester leaves
// the commands named by --unanswered without answer.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "child_process.h"
#include "pty_port.h"
#include "run_fixture.h"

namespace {

struct ImageCase {
    const char* what;
    std::vector<std::uint8_t> image;
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.what;
}

class TesterSimProgram : public ::testing::TestWithParam<ImageCase> {};

TEST_P(TesterSimProgram, WritesTheImageItReceivedFromAByteAcknowledgedRun) {
    const ImageCase& c = GetParam();
    ScratchFolder folder;
    folder.Write("RSN520.bin", c.image);
    const std::string link = kit_test::PtyPort::comport_dir() + "/COM5";
    const std::string out = folder.path() + "/received.bin";
    ChildProcess sim({KIT_TESTER_SIM, "--link", link, "--mode", "byteack", "--out", out});
    ASSERT_TRUE(WaitForPath(link, 5000)) << "tester-sim made no link";

    auto dialog = MakeDialog(0, 4);
    MakeSource(*dialog);
    ASSERT_EQ(dialog->RunByteAckTransfer(), kTransferSuccess);
    // The file appears whole, once the exchange is complete.
    ASSERT_TRUE(WaitForPath(out, 5000)) << "tester-sim wrote no --out file";
    EXPECT_EQ(folder.Read("received.bin"), c.image);
}

INSTANTIATE_TEST_SUITE_P(
    Images, TesterSimProgram,
    ::testing::Values(ImageCase{"only zero bytes", std::vector<std::uint8_t>(300, 0)},
                      ImageCase{"empty", {}}, ImageCase{"pattern", Image(500)}));

// The PC's side of the line with raw calls: once open again, the port is written to at once,
// quicker than the updater does it.
class RawLine {
public:
    explicit RawLine(std::string path) : path_(std::move(path)) { Open(); }
    ~RawLine() { Close(); }
    void Open() {
        fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        tcgetattr(fd_, &raw);
        cfmakeraw(&raw);
        tcsetattr(fd_, TCSANOW, &raw);
    }
    void Reopen() {
        Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Open();
    }
    void Close() {
        if (fd_ >= 0) {
            tcdrain(fd_);
            close(fd_);
            fd_ = -1;
        }
    }
    void Send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The tester's answer byte, -1 when none came within a second.
    int Answer() {
        pollfd p{fd_, POLLIN, 0};
        std::uint8_t byte = 0;
        return poll(&p, 1, 1000) == 1 && read(fd_, &byte, 1) == 1 ? byte : -1;
    }
    // A command frame as the updater sends it, the port opened again around its first byte;
    // each time the line stays closed a moment, long enough for the simulator to notice.
    void SendFrame(const std::vector<std::uint8_t>& frame) {
        Reopen();
        Send({frame[0]});
        Reopen();
        Send({frame.begin() + 1, frame.end()});
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The simulator sees the line closed after a frame's first byte, and the frame's last bytes
// arrive together with the line's next opening: they belong to the exchange under way, which
// completes.
TEST(TesterSimProgram, AFrameSentRightAfterTheLineWasOpenedAgainCompletesTheExchange) {
    ScratchFolder folder;
    const std::string link = kit_test::PtyPort::comport_dir() + "/COM6";
    const std::string out = folder.path() + "/received.bin";
    ChildProcess sim({KIT_TESTER_SIM, "--link", link, "--mode", "byteack", "--out", out});
    ASSERT_TRUE(WaitForPath(link, 5000)) << "tester-sim made no link";
    RawLine line(link);
    line.SendFrame({0x80, 0x01, 0x81});
    EXPECT_EQ(line.Answer(), 0x00);
    line.Send({'3', 0x00});
    EXPECT_EQ(line.Answer(), 0x00);
    for (int i = 0; i < 3; ++i) {
        line.Send({0x00});
        EXPECT_EQ(line.Answer(), 0x00);
    }
    line.SendFrame({0x80, 0x02, 0x82});
    EXPECT_EQ(line.Answer(), 0x00);
    line.Close();
    ASSERT_TRUE(WaitForPath(out, 5000)) << "tester-sim wrote no --out file";
    EXPECT_EQ(folder.Read("received.bin"), std::vector<std::uint8_t>(3, 0x00));
}

// The device read tester's answer to a command, up to its newline: what came within a second
// of each byte before.
std::string AnswerLine(RawLine& line) {
    std::string text;
    for (int c = line.Answer(); c >= 0; c = line.Answer()) {
        text.push_back(static_cast<char>(c));
        if (c == '\n') {
            break;
        }
    }
    return text;
}

std::vector<std::uint8_t> Command(const std::string& text) {
    return {text.begin(), text.end()};
}

// --unanswered: the device read tester takes each command named and answers nothing to it, and
// answers the others as always.
TEST(TesterSimProgram, AnswersNothingToTheCommandsNamedUnanswered) {
    const std::string link = kit_test::PtyPort::comport_dir() + "/COM8";
    ChildProcess sim({KIT_TESTER_SIM, "--link", link, "--mode", "devread", "--unanswered",
                      ":DBG:DUMMY ON,55,2000000", "--unanswered", ":DEV:READ?"});
    ASSERT_TRUE(WaitForPath(link, 5000)) << "tester-sim made no link";
    RawLine line(link);
    line.Send(Command(":DBG:DUMMY ON,55,2000000\n"));
    EXPECT_EQ(AnswerLine(line), "");
    line.Send(Command(":DEV:SEL?\n"));
    EXPECT_EQ(AnswerLine(line), "DUMMY,55\n");
    line.Send(Command(":DEV:READ?\n"));
    EXPECT_EQ(AnswerLine(line), "");
}

}  // namespace
