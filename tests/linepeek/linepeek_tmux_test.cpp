// LINEPEEK as a user runs it: in a tmux pane, on COM1 mapped to a pseudo-terminal whose master
// end the test holds as the peer on the line.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exclusive_holder.h"
#include "pty_port.h"
#include "tmux_session.h"

namespace {

using kit_test::PtyPort;
using kit_test::TmuxSession;

const char kSessionRunning[] = "Tx buffer size:";
const char kEndKey[] = "\u00FF";  // a UTF-8 terminal's character 255

std::string Received(PtyPort& port, std::size_t count) {
    const std::vector<std::uint8_t> bytes = port.receive(count, 5000);
    return std::string(bytes.begin(), bytes.end());
}

// The pane's text with the empty rows below the last line dropped.
std::string Settled(const std::string& screen) {
    return screen.substr(0, screen.find_last_not_of("\n ") + 1);
}

class LinepeekInTmux : public testing::Test {
protected:
    std::unique_ptr<TmuxSession> Start(const std::vector<std::string>& args) {
        return std::make_unique<TmuxSession>(LINEPEEK_PATH, args, PtyPort::comport_dir());
    }

    // Ends the session with character 255 and checks the way out: 255 sent, exit code 0, the
    // terminal as it was before.
    void EndSession(TmuxSession& session) {
        session.Type(kEndKey);
        EXPECT_EQ(Received(port_, 1), "\xFF");
        ExpectExit(session, 0);
    }

    void ExpectExit(TmuxSession& session, int code) {
        EXPECT_EQ(session.WaitForExit(), code) << session.Screen();
        EXPECT_EQ(session.SettingsAfter(), session.SettingsBefore());
        EXPECT_FALSE(session.SettingsBefore().empty());
    }

    PtyPort port_{1};
};

TEST_F(LinepeekInTmux, FourArgumentsPrintTheUsageAndTouchNoPort) {
    const uint32_t baud = port_.line_settings().baud;
    ASSERT_NE(baud, 4800u);
    auto session = Start({"1", "4800", "8", "1"});
    ExpectExit(*session, 1);
    EXPECT_EQ(port_.line_settings().baud, baud);  // COM1 was not configured
    EXPECT_EQ(Settled(session->Screen()),
              "LINEPEEK v4.1\n"
              "Watches a COM port's data and control lines.\n"
              "\n"
              "LINEPEEK port baud data stop parity [/NC] [/CFG]\n"
              "\n"
              "  port    Any valid COM port (1 - 9)\n"
              "  baud    Baud rate. Any value up to 115200.\n"
              "  data    Data bits. 5, 6, 7, or 8.\n"
              "  stop    Stop bits. 1, 2, or 5 (=1.5 stop bits with 5 data bits).\n"
              "  parity  Parity. 0 - None, 1 - Odd, 3 - Even, 5 - Mark, 7 - Space.\n"
              "  /NC     Optional: No control line display or change allowed.\n"
              "  /CFG    Optional: Configure using system dialog.\n"
              "\n"
              "DTR and RTS asserted by default for the duration of the session.\n"
              "Typing transmits characters.\n"
              "Typing ESC (1Bh) allows control of output lines:\n"
              "ESC 'B' transmits break; ESC 'b' releases break.\n"
              "ESC 'D' asserts DTR; ESC 'd' releases DTR.\n"
              "ESC 'R' asserts RTS; ESC 'r' releases RTS.\n"
              "ESC ESC transmits the ASCII ESCape character (1Bh).\n"
              "Type character 255 to terminate the session.");
}

TEST_F(LinepeekInTmux, PortArgumentOfNcFailsTheOpen) {
    auto session = Start({"/NC", "9600", "8", "1", "0"});
    ExpectExit(*session, 1);
    EXPECT_NE(session->Screen().find("BRIX Serial Driver v2.1\n"
                                     "Sampling from COM0, 9600 baud, 8 data bits, 1 stop bit, no "
                                     "parity...\nUnable to open COM port.\n"),
              std::string::npos)
        << session->Screen();
}

// A port that another program holds in the terminal's exclusive mode, as GNU screen does, is a
// port in use, for root too; LINEPEEK leaves the mode set, whether its keys come from the
// terminal or from a pipe.
class HeldPort : public LinepeekInTmux, public testing::WithParamInterface<bool> {};

TEST_P(HeldPort, FailsTheOpenAndLeavesTheHoldersExclusiveMode) {
    kit_test::ExclusiveHolder screen(port_.slave_path());
    const bool piped = GetParam();
    auto session = piped ? std::make_unique<TmuxSession>(
                               "sh",
                               std::vector<std::string>{
                                   "-c", "printf '\\377' | \"$0\" 1 9600 8 1 0", LINEPEEK_PATH},
                               PtyPort::comport_dir())
                         : Start({"1", "9600", "8", "1", "0"});
    ExpectExit(*session, 1);
    EXPECT_EQ(Settled(session->Screen()),
              "BRIX Serial Driver v2.1\n"
              "Sampling from COM1, 9600 baud, 8 data bits, 1 stop bit, no parity...\n"
              "Unable to open COM port.");
    EXPECT_TRUE(kit_test::IsExclusive(port_.slave_fd()));
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldPort, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FromAPipe" : "FromTheTerminal";
                         });

struct SamplingCase {
    const char* name;
    std::vector<std::string> args;
    const char* line;
};

void PrintTo(const SamplingCase& c, std::ostream* os) {
    *os << c.name;
}

class SamplingLineInTmux : public LinepeekInTmux,
                           public testing::WithParamInterface<SamplingCase> {};

TEST_P(SamplingLineInTmux, ShowsTheArgumentsAndOpensCom1) {
    auto session = Start(GetParam().args);
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    EXPECT_NE(session->Screen().find(GetParam().line), std::string::npos) << session->Screen();
    EndSession(*session);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SamplingLineInTmux,
    testing::Values(
        SamplingCase{"OneAndAHalfStopBits",
                     {"1", "9600", "5", "5", "0"},
                     "Sampling from COM1, 9600 baud, 5 data bits, 1.5 stop bits, no parity...\n"},
        SamplingCase{"StopAsTyped",
                     {"1", "19200", "8", "2x", "1"},
                     "Sampling from COM1, 19200 baud, 8 data bits, 2x stop bits, odd parity...\n"},
        SamplingCase{"WierdParityOnPort257",
                     {"257", "115200", "8", "1", "2"},
                     "Sampling from COM257, 115200 baud, 8 data bits, 1 stop bit, wierd "
                     "parity...\n"}),
    [](const testing::TestParamInfo<SamplingCase>& info) { return info.param.name; });

TEST_F(LinepeekInTmux, ShowsReceivedBytesAndSendsTypedKeys) {
    auto session = Start({"1", "9600", "8", "1", "0"});
    // No modem lines on a pseudo-terminal: every line reads off and nothing is reported changed
    // (the pane shows the tabs as blanks up to the next tab stop).
    ASSERT_TRUE(session->WaitForScreen("\ndcd     ri      dsr     cts ")) << session->Screen();
    port_.send(std::string("Hi\r\n\x7F\x80ok"));
    ASSERT_TRUE(session->WaitForScreen("Hi(0D) \n(0A) (7F) (80) ok")) << session->Screen();

    session->Type("hello");
    EXPECT_EQ(Received(port_, 5), "hello");
    session->Keys({"Escape", "Escape"});
    EXPECT_EQ(Received(port_, 1), "\x1B");
    session->Keys({"Escape", "x"});
    EXPECT_EQ(Received(port_, 1), "x");
    session->Keys({"C-c"});  // a key like any other, not an interrupt
    EXPECT_EQ(Received(port_, 1), "\x03");
    EndSession(*session);
}

struct TypedKeyCase {
    const char* tmux_key;
    const char* sent;
};

// Keys that a terminal's own line handling would take for itself reach the line as the console
// gives them: Enter as CR, Ctrl+S and Ctrl+Q as bytes (no flow control), Backspace as 0x08.
TEST_F(LinepeekInTmux, TerminalKeysGoOutAsTheConsoleGivesThem) {
    const TypedKeyCase keys[] = {
        {"Enter", "\x0D"}, {"C-s", "\x13"}, {"C-q", "\x11"}, {"BSpace", "\x08"},
        {"C-h", "\x08"},   {"Tab", "\x09"}, {"C-j", "\x0A"}, {"C-z", "\x1A"},
    };
    auto session = Start({"1", "9600", "8", "1", "0"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    for (const TypedKeyCase& key : keys) {
        session->Keys({key.tmux_key});
        EXPECT_EQ(Received(port_, 1), key.sent) << key.tmux_key;
    }
    EndSession(*session);
}

TEST_F(LinepeekInTmux, PassesBytesUnchangedWithoutControlLines) {
    auto session = Start({"1", "9600", "8", "1", "0", "/nc"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    EXPECT_NE(session->Screen().find("(Ignoring control lines)\n"), std::string::npos);
    // Bytes 0x80 and 0xEB show as code page 437 shows them; CR LF starts a new line.
    port_.send(std::string("AB\x80\xEB\r\nC"));
    ASSERT_TRUE(session->WaitForScreen("AB\u00C7\u03B4\nC")) << session->Screen();

    // A lone ESC is sent as typed, also with keys right after it.
    session->Type("a");
    session->Keys({"Escape"});
    session->Type("b");
    EXPECT_EQ(Received(port_, 3),
              "a\x1B"
              "b");
    // The keys went through the session loop, so the start-up is over: it showed no tables.
    EXPECT_EQ(session->Screen().find("Initial control lines"), std::string::npos)
        << session->Screen();
    EndSession(*session);
}

TEST_F(LinepeekInTmux, LineCannotDriveTheTerminal) {
    auto session = Start({"1", "9600", "8", "1", "0", "/NC"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    // A device asks the terminal for the cursor position and its attributes, clears the
    // screen and sends other control bytes: the pane shows them as the console's glyphs.
    port_.send(std::string("<\x1B[6n\x1B[c\x1B[2J\x01\x0E\x7F>"));
    ASSERT_TRUE(session->WaitForScreen("<\u2190[6n\u2190[c\u2190[2J\u263A\u266B\u2302>"))
        << session->Screen();
    EXPECT_EQ(session->Screen().find("BRIX Serial Driver v2.1\nSampling from COM1"), 0u)
        << session->Screen();
    // The terminal answered nothing: the first byte back on the line is the next typed key.
    session->Type("k");
    EXPECT_EQ(Received(port_, 1), "k");
    EndSession(*session);
}

TEST_F(LinepeekInTmux, FailedRaiseOfDtrAndRtsPrintsNothing) {
    // A pseudo-terminal has no modem lines: DTROn and RTSOn fail.
    auto session = Start({"1", "9600", "8", "1", "0"});
    ASSERT_TRUE(session->WaitForScreen("Initial Rx status")) << session->Screen();
    // A key that reaches the line has gone through the session loop: the start-up is over.
    session->Type("s");
    ASSERT_EQ(Received(port_, 1), "s");
    EXPECT_EQ(Settled(session->Screen()),
              "BRIX Serial Driver v2.1\n"
              "Sampling from COM1, 9600 baud, 8 data bits, 1 stop bit, no parity...\n"
              "Tx buffer size: 4096 bytes\n"
              "\n"
              "Initial control lines (caps=on, lower case=off):\n"
              "dcd     ri      dsr     cts" +
                  std::string(33, ' ') +
                  "\n"
                  "\n"
                  "Initial Rx status (caps=on, lower case=off):\n"
                  "timeout unused  ctrl    break   frame   parity  overrun buffull");
    EndSession(*session);
}

struct KeyCase {
    const char* tmux_key;
    const char* sent;  // the console's two characters
};

// Cursor, editing and function keys as the terminal in the pane sends them, plainly and with
// modifiers, go out as the console's two characters.
TEST_F(LinepeekInTmux, ExtendedKeysGoOutAsTheConsolesTwoCharacters) {
    const KeyCase keys[] = {
        {"Up", "\xE0\x48"},     {"Down", "\xE0\x50"},    {"Left", "\xE0\x4B"},
        {"Right", "\xE0\x4D"},  {"Home", "\xE0\x47"},    {"End", "\xE0\x4F"},
        {"PPage", "\xE0\x49"},  {"NPage", "\xE0\x51"},   {"IC", "\xE0\x52"},
        {"DC", "\xE0\x53"},     {"F1", "\x00\x3B"},      {"F2", "\x00\x3C"},
        {"F5", "\x00\x3F"},     {"F10", "\x00\x44"},     {"F11", "\xE0\x85"},
        {"F12", "\xE0\x86"},    {"C-Up", "\xE0\x8D"},    {"C-Right", "\xE0\x74"},
        {"M-Left", "\x00\x9B"}, {"C-PPage", "\xE0\x84"}, {"S-F1", "\x00\x54"},
        {"C-F12", "\xE0\x8A"},  {"BTab", "\x00\x0F"},
    };
    auto session = Start({"1", "9600", "8", "1", "0", "/NC"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    for (const KeyCase& key : keys) {
        session->Keys({key.tmux_key});
        EXPECT_EQ(Received(port_, 2), std::string(key.sent, 2)) << key.tmux_key;
    }
    EndSession(*session);
}

// Longer than LINEPEEK takes to read a key (its cycle of a quarter second) and to wait for the
// rest of a key's sequence, so that the keys before and after arrive apart, as typed by hand.
void PauseAsAPersonTypes() {
    usleep(600000);
}

TEST_F(LinepeekInTmux, ExtendedKeysAreNoLineCommands) {
    auto session = Start({"1", "9600", "8", "1", "0"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    // Up sends its two characters, not "[A" after a line command ESC.
    session->Keys({"Up"});
    EXPECT_EQ(Received(port_, 2), "\xE0\x48");
    session->Keys({"F1"});
    EXPECT_EQ(Received(port_, 2), std::string("\x00\x3B", 2));
    // After ESC, the key's first character is the command key: it is sent like any other,
    // whether the key came long after the ESC or right behind it (only rxvt sends Alt as an ESC
    // before the key, and the pane's terminal is tmux's own).
    for (const bool apart : {true, false}) {
        session->Keys({"Escape"});
        if (apart) {
            PauseAsAPersonTypes();
        }
        session->Keys({"Down"});
        EXPECT_EQ(Received(port_, 2), "\xE0\x50") << (apart ? "apart" : "right behind");
    }
    // ESC typed by hand still starts a line command.
    session->Keys({"Escape", "Escape", "Escape", "y"});
    EXPECT_EQ(Received(port_, 2), "\x1By");
    EXPECT_EQ(session->Screen().find("[A"), std::string::npos) << session->Screen();
    EndSession(*session);
}

TEST_F(LinepeekInTmux, CancelledDialogWarnsAndTheSessionRuns) {
    auto session = Start({"1", "9600", "8", "1", "0", "/CFG"});
    ASSERT_TRUE(session->WaitForScreen("Bits per second [9600]: ")) << session->Screen();
    session->Keys({"Escape"});
    ASSERT_TRUE(
        session->WaitForScreen("WARNING: Configuration dialog not available.\n"
                               "Tx buffer size:"))
        << session->Screen();
    session->Type("z");
    EXPECT_EQ(Received(port_, 1), "z");
    EndSession(*session);
}

TEST_F(LinepeekInTmux, AcceptedDialogChangesTheBaudRate) {
    auto session = Start({"1", "9600", "8", "1", "0", "/CFG"});
    ASSERT_TRUE(session->WaitForScreen("Bits per second [9600]: ")) << session->Screen();
    session->Type("19200");
    session->Keys({"Enter", "Enter", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    EXPECT_EQ(session->Screen().find("WARNING"), std::string::npos);
    EXPECT_EQ(port_.line_settings().baud, 19200u);
    EndSession(*session);
}

// Enters that answer the whole dialog and the keys after them, pasted in one burst: the keys
// after the last answer are the session's, typed on the port.
TEST_F(LinepeekInTmux, KeysTypedWithTheDialogsLastEnterReachThePort) {
    auto session = Start({"1", "9600", "8", "1", "0", "/CFG"});
    ASSERT_TRUE(session->WaitForScreen("Bits per second [9600]: ")) << session->Screen();
    session->Paste("\r\r\r\r\rabc");
    EXPECT_EQ(Received(port_, 3), "abc") << session->Screen();
    EXPECT_EQ(session->Screen().find("WARNING"), std::string::npos) << session->Screen();
    EndSession(*session);
}

// The text with the blanks at the end of each line dropped.
std::string LinesTrimmed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out.erase(out.find_last_not_of(' ') + 1);
        }
        out += c;
    }
    return out;
}

// Every key typed in the dialog is read whole: the editing keys edit the value being typed,
// others are ignored, none cancels, and nothing of them reaches the port.
TEST_F(LinepeekInTmux, KeysTypedInTheDialogEditItAndNeverReachThePort) {
    auto session = Start({"1", "9600", "8", "1", "0", "/CFG"});
    ASSERT_TRUE(session->WaitForScreen("Bits per second [9600]: ")) << session->Screen();
    session->Type("9200");
    session->Keys({"Home"});
    session->Type("1");
    session->Keys({"End", "Enter"});
    ASSERT_TRUE(session->WaitForScreen("Data bits (5-8) [8]: ")) << session->Screen();
    session->Keys({"Left", "DC", "Home", "F5", "Up", "C-c", "M-x", "BSpace"});
    session->Type("x7");
    session->Keys({"Left", "BSpace", "Right", "Enter"});
    ASSERT_TRUE(session->WaitForScreen("Parity (None, Odd, Even, Mark, Space) [None]: "))
        << session->Screen();
    session->Keys({"Enter"});
    ASSERT_TRUE(session->WaitForScreen("Stop bits (1, 1.5, 2) [1]: ")) << session->Screen();
    session->Type("22");
    session->Keys({"Left", "Left", "DC", "Enter", "Enter"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    EXPECT_EQ(session->Screen().find("WARNING"), std::string::npos) << session->Screen();
    // The blanks that cleared deleted characters are no part of the values shown.
    EXPECT_NE(LinesTrimmed(session->Screen())
                  .find("Bits per second [9600]: 19200\n"
                        "Data bits (5-8) [8]: 7\n"
                        "Parity (None, Odd, Even, Mark, Space) [None]:\n"
                        "Stop bits (1, 1.5, 2) [1]: 2\n"),
              std::string::npos)
        << session->Screen();
    // The values took effect (a pseudo-terminal shows the baud rate and the stop bits).
    EXPECT_EQ(port_.line_settings().baud, 19200u);
    EXPECT_TRUE(port_.line_settings().two_stop_bits);
    // The first byte on the line is the first key typed in the session.
    session->Type("k");
    EXPECT_EQ(Received(port_, 1), "k");
    EndSession(*session);
}

// A terminal sends UTF-8 also when the locale names no character set of its own (C, POSIX) or
// names one that is not installed: character 255 must still end the session, and 0xEB still shows
// as code page 437's delta.
class UnnamedCharset : public LinepeekInTmux, public testing::WithParamInterface<const char*> {};

TEST_P(UnnamedCharset, CharacterTwoFiftyFiveStillEndsTheSession) {
    auto session = std::make_unique<TmuxSession>(
        LINEPEEK_PATH, std::vector<std::string>{"1", "9600", "8", "1", "0", "/NC"},
        PtyPort::comport_dir(), GetParam());
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    port_.send(std::string("<\xEB>"));
    ASSERT_TRUE(session->WaitForScreen("<\u03B4>")) << session->Screen();
    EndSession(*session);
}

INSTANTIATE_TEST_SUITE_P(Locales, UnnamedCharset, testing::Values("C", "xx_XX.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? "C" : "NotInstalled";
                         });

// The errno of opening `path` as the user nobody, 0 when it opens. The tests run as root, which
// the terminal's exclusive mode does not stop; another user meets it.
int OpenErrorForAnotherUser(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(255);
        }
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class EndSignal : public LinepeekInTmux, public testing::WithParamInterface<int> {};

// The port is let go as on a normal end: on a pseudo-terminal whose other side stays open (a
// bridge such as socat), another user can open it at once.
TEST_P(EndSignal, RestoresTheTerminalAndFreesThePort) {
    ASSERT_EQ(chmod(port_.slave_path().c_str(), 0666), 0);
    auto session = Start({"1", "9600", "8", "1", "0"});
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    ASSERT_EQ(OpenErrorForAnotherUser(port_.slave_path()), EBUSY);
    const pid_t pid = session->ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, GetParam()), 0);
    ExpectExit(*session, 128 + GetParam());
    EXPECT_EQ(OpenErrorForAnotherUser(port_.slave_path()), 0);
}

// LINEPEEK stopped from outside while it runs under bash, and brought back with fg: while it is
// stopped the shell has its terminal as it was, and back in the foreground LINEPEEK has it raw
// again (Enter goes out as CR and Ctrl+C as a byte), also after a SIGSTOP, which no program
// can catch, and after a SIGCONT from outside that left it running in the background, where fg
// sends no further SIGCONT.
struct StopCase {
    int signal;
    bool continuedInBackground;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << sigabbrev_np(c.signal) << (c.continuedInBackground ? " then CONT" : "");
}

class StopSignal : public LinepeekInTmux, public testing::WithParamInterface<StopCase> {};

TEST_P(StopSignal, GivesTheTerminalBackAndTakesItAgainOnFg) {
    auto shell = TmuxSession::Shell(PtyPort::comport_dir());
    shell->Command("stty -g > before.tmp && mv before.tmp before");
    const std::string before = shell->File("before");
    ASSERT_FALSE(before.empty()) << shell->Screen();
    shell->Command(std::string(LINEPEEK_PATH) + " 1 9600 8 1 0");
    ASSERT_TRUE(shell->WaitForScreen(kSessionRunning)) << shell->Screen();
    const pid_t pid = shell->ProgramPid();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(kill(pid, GetParam().signal), 0);
    ASSERT_TRUE(shell->WaitForScreen("Stopped")) << shell->Screen();
    shell->Command("stty -g > stopped.tmp && mv stopped.tmp stopped");
    EXPECT_EQ(shell->File("stopped"), before);
    shell->Command("echo shell-answers");
    EXPECT_TRUE(shell->WaitForScreen("\nshell-answers\n")) << shell->Screen();
    if (GetParam().continuedInBackground) {
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        shell->Command("sleep 0.3; jobs");
        ASSERT_TRUE(shell->WaitForScreen("Running")) << shell->Screen();
    }

    shell->Command("fg");
    const auto raw = [&] {
        const std::string settings = shell->TerminalSettings();
        return settings.find(" -icanon") != std::string::npos &&
               settings.find(" -echo ") != std::string::npos;
    };
    for (int i = 0; i < 250 && !raw(); ++i) {
        usleep(20000);
    }
    shell->Keys({"Enter", "C-c", "C-s"});
    EXPECT_EQ(Received(port_, 3), "\r\x03\x13") << shell->TerminalSettings();
    shell->Type(kEndKey);
    EXPECT_EQ(Received(port_, 1), "\xFF");
    shell->Command("stty -g > after.tmp && mv after.tmp after");
    EXPECT_EQ(shell->File("after"), before) << shell->Screen();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(StopCase{SIGTSTP, false}, StopCase{SIGTTIN, false},
                                         StopCase{SIGTTOU, false}, StopCase{SIGSTOP, false},
                                         StopCase{SIGSTOP, true}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.continuedInBackground ? "ThenCONT" : "");
                         });

// Started in the background at a bash prompt, a run that ends before its session (the usage, a
// port that cannot be opened) prints its text and ends with 1: it never takes the terminal, so
// it is not stopped for touching it from the background.
struct BackgroundCase {
    const char* name;
    const char* args;
    const char* shown;
};

void PrintTo(const BackgroundCase& c, std::ostream* os) {
    *os << c.name;
}

class InTheBackground : public LinepeekInTmux,
                        public testing::WithParamInterface<BackgroundCase> {};

TEST_P(InTheBackground, EndsWithOneInsteadOfStopping) {
    auto shell = TmuxSession::Shell(PtyPort::comport_dir());
    shell->Command("stty -g > before.tmp && mv before.tmp before");
    const std::string before = shell->File("before");
    ASSERT_FALSE(before.empty()) << shell->Screen();
    // bash's wait also returns when the job stops, with 128 and the signal's number.
    shell->Command(std::string(LINEPEEK_PATH) + " " + GetParam().args +
                   " & wait $!; echo \"status $?\" > status.tmp && mv status.tmp status");
    EXPECT_EQ(shell->File("status"), "status 1\n") << shell->Screen();
    EXPECT_NE(shell->Screen().find(GetParam().shown), std::string::npos) << shell->Screen();
    shell->Command("jobs; stty -g > after.tmp && mv after.tmp after");
    EXPECT_EQ(shell->File("after"), before);
    EXPECT_EQ(shell->Screen().find("Stopped"), std::string::npos) << shell->Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InTheBackground,
    testing::Values(BackgroundCase{"Usage", "1 2",
                                   "\nLINEPEEK v4.1\n"
                                   "Watches a COM port's data and control lines.\n"},
                    BackgroundCase{"PortThatCannotBeOpened", "9 9600 8 1 0",
                                   "Sampling from COM9, 9600 baud, 8 data bits, 1 stop bit, no "
                                   "parity...\nUnable to open COM port.\n"}),
    [](const testing::TestParamInfo<BackgroundCase>& info) { return info.param.name; });

// A signal ignored when LINEPEEK starts (as nohup or a shell's trap leaves it) stays ignored.
TEST_F(LinepeekInTmux, SignalIgnoredAtStartStaysIgnored) {
    auto session = std::make_unique<TmuxSession>(
        "sh",
        std::vector<std::string>{"-c", "trap '' USR1; exec \"$0\" \"$@\"", LINEPEEK_PATH, "1",
                                 "9600", "8", "1", "0"},
        PtyPort::comport_dir());
    ASSERT_TRUE(session->WaitForScreen(kSessionRunning)) << session->Screen();
    const pid_t pid = session->ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGUSR1), 0);
    session->Type("k");
    EXPECT_EQ(Received(port_, 1), "k");
    EndSession(*session);
}

// Every signal whose default action ends a process: SIGINT as another program sends it (the
// keyboard's Ctrl+C is a key), SIGPIPE as a closed output pipe ("LINEPEEK ... | head") raises
// it, the faults as a crash raises them, and the real-time signals at both ends of their range.
INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                         SIGIO, SIGPWR, SIGSTKFLT, SIGSYS, SIGTRAP, SIGABRT,
                                         SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGRTMIN, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                             if (info.param == SIGRTMIN) {
                                 return std::string("RTMIN");
                             }
                             if (info.param == SIGRTMAX) {
                                 return std::string("RTMAX");
                             }
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
