// LINEPEEK with a pseudo-terminal of the test's own as its terminal, under the TERM that
// various terminals set, receiving the exact bytes those terminals send for their keys. COM1 is
// mapped to another pseudo-terminal whose master end the test holds as the peer on the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "pty_port.h"

namespace {

using kit_test::PtyPort;

// LINEPEEK started in a session of its own whose controlling terminal is a fresh
// pseudo-terminal, with TERM as given (nullptr: unset), a UTF-8 locale and, when given, the
// terminal's erase character as "stty erase" sets it.
class OwnTerminal {
public:
    OwnTerminal(const char* term, const std::vector<std::string>& args,
                std::optional<cc_t> erase = std::nullopt) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        const std::string slave = ptsname(master_);
        std::vector<const char*> argv{LINEPEEK_PATH};
        for (const std::string& arg : args) {
            argv.push_back(arg.c_str());
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            const int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            struct termios settings {};
            if (erase && tcgetattr(fd, &settings) == 0) {
                settings.c_cc[VERASE] = *erase;
                tcsetattr(fd, TCSANOW, &settings);
            }
            dup2(fd, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            setenv("COMPORT_DIR", PtyPort::comport_dir().c_str(), 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            if (term != nullptr) {
                setenv("TERM", term, 1);
            } else {
                unsetenv("TERM");
            }
            execv(LINEPEEK_PATH, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
    }
    ~OwnTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }

    // Waits until the terminal has shown `text`; false after `timeout_ms`.
    bool WaitForScreen(const std::string& text, int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (screen_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            struct pollfd pfd {
                master_, POLLIN, 0
            };
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buf[1024];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) {
                return false;
            }
            screen_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& Screen() const { return screen_; }

    // Bytes as the terminal sends them for one key: one write, so they arrive in one burst.
    void Send(const std::string& bytes) const {
        EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::optional<int> WaitForExit(int timeout_ms = 10000) {
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string screen_;
};

const char kEndKey[] = "\xC3\xBF";  // a UTF-8 terminal's character 255

class LinepeekOnOwnTerminal : public testing::Test {
protected:
    std::string Received(std::size_t count) {
        const std::vector<std::uint8_t> bytes = port_.receive(count, 5000);
        return std::string(bytes.begin(), bytes.end());
    }

    void EndSession(OwnTerminal& terminal) {
        terminal.Send(kEndKey);
        EXPECT_EQ(Received(1), "\xFF");
        EXPECT_EQ(terminal.WaitForExit(), 0) << terminal.Screen();
    }

    PtyPort port_{1};
};

class UndescribedTerminal : public LinepeekOnOwnTerminal,
                            public testing::WithParamInterface<const char*> {};

// Terminals Debian has no description of (what they set over ssh), one whose description
// has no Backspace key, and no TERM at all: Backspace sends the terminal's erase character,
// DEL, and it goes out as the console's 0x08.
TEST_P(UndescribedTerminal, BackspaceGoesOutAsTheConsolesBackspace) {
    OwnTerminal terminal(GetParam(), {"1", "9600", "8", "1", "0", "/NC"});
    ASSERT_TRUE(terminal.WaitForScreen("Tx buffer size:")) << terminal.Screen();
    terminal.Send("\x7F");
    EXPECT_EQ(Received(1), "\x08");
    EndSession(terminal);
}

// A TERM value as a test's name.
std::string TermName(const char* term) {
    if (term == nullptr) {
        return "Unset";
    }
    std::string name;
    for (const char* c = term; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Terms, UndescribedTerminal,
                         testing::Values("xterm-kitty", "alacritty", "foot", "wezterm", "dumb",
                                         nullptr),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return TermName(info.param);
                         });

struct EraseCase {
    const char* name;
    const char* term;
    cc_t erase;
    const char* typed;
    const char* sent;
};

void PrintTo(const EraseCase& c, std::ostream* os) {
    *os << c.name;
}

class EraseCharacter : public LinepeekOnOwnTerminal,
                       public testing::WithParamInterface<EraseCase> {};

// The terminal's erase character stands for Backspace only where it is a byte that Backspace
// keys send, ^H or DEL, and then also beside a description whose kbs names the other one.
TEST_P(EraseCharacter, IsBackspaceOnlyWhenItIsBackspacesByte) {
    const EraseCase& c = GetParam();
    OwnTerminal terminal(c.term, {"1", "9600", "8", "1", "0", "/NC"}, c.erase);
    ASSERT_TRUE(terminal.WaitForScreen("Tx buffer size:")) << terminal.Screen();
    terminal.Send(c.typed);
    EXPECT_EQ(Received(std::string(c.sent).size()), c.sent);
    EndSession(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EraseCharacter,
    testing::Values(
        // Any other erase character is a key like the rest; DEL stays itself there too.
        EraseCase{"HashOnDumb", "dumb", '#', "a#b\x7F", "a#b\x7F"},
        EraseCase{"CtrlUOnDumb", "dumb", 0x15, "\x15", "\x15"},
        EraseCase{"HashWithoutTerm", nullptr, '#', "#", "#"},
        // A VT100's or VT220's description says ^H; the emulator that set TERM sends DEL.
        EraseCase{"DelOnVt100", "vt100", 0x7F, "\x7F\x08", "\x08\x08"},
        EraseCase{"DelOnVt220", "vt220", 0x7F, "\x7F", "\x08"},
        // With ^H as the erase character there, DEL is a key of its own.
        EraseCase{"CtrlHOnVt100", "vt100", 0x08, "\x7F\x08", "\x7F\x08"}),
    [](const testing::TestParamInfo<EraseCase>& info) { return info.param.name; });

// rxvt-unicode's keys as it sends them: Shift with the numbers after F12's or '$', Ctrl with
// '^', Ctrl+Shift with '^' on the shifted numbers or '@', and Alt as an ESC before the key's
// sequence, which in the control-line mode is no line command.
TEST_F(LinepeekOnOwnTerminal, RxvtKeysGoOutAsTheConsolesTwoCharacters) {
    const struct {
        const char* key;
        const char* sequence;
        const char* sent;
    } keys[] = {
        {"Shift+F3", "\x1b[25~", "\x00\x56"},      {"Shift+F10", "\x1b[34~", "\x00\x5D"},
        {"Shift+F11", "\x1b[23$", "\xE0\x87"},     {"Ctrl+F5", "\x1b[15^", "\x00\x62"},
        {"Ctrl+Shift+F3", "\x1b[25^", "\x00\x60"}, {"Ctrl+Shift+End", "\x1b[8@", "\xE0\x75"},
        {"Alt+Up", "\x1b\x1b[A", "\x00\x98"},      {"Alt+Home", "\x1b\x1b[7~", "\x00\x97"},
        {"Alt+F1", "\x1b\x1b[11~", "\x00\x68"},    {"Alt+Shift+F4", "\x1b\x1b[26~", "\x00\x6B"},
        {"Home", "\x1b[7~", "\xE0\x47"},
    };
    OwnTerminal terminal("rxvt-unicode", {"1", "9600", "8", "1", "0"});
    ASSERT_TRUE(terminal.WaitForScreen("buffull")) << terminal.Screen();
    for (const auto& key : keys) {
        terminal.Send(key.sequence);
        EXPECT_EQ(Received(2), std::string(key.sent, 2)) << key.key;
    }
    EndSession(terminal);
}

// ESC typed just before a cursor or function key, the two written at once, as they come
// when typed quickly or when LINEPEEK reads them in one polling cycle.
struct EscKeyCase {
    const char* keys;
    std::string sequence;  // what the terminal sends, in one write
    std::string control;   // what goes out in the control-line mode
    std::string nc;        // and with /NC
};

struct EscTerminalCase {
    const char* term;
    std::vector<EscKeyCase> keys;
};

void PrintTo(const EscTerminalCase& c, std::ostream* os) {
    *os << c.term;
}

class EscBeforeAKey : public LinepeekOnOwnTerminal,
                      public testing::WithParamInterface<std::tuple<EscTerminalCase, bool>> {};

// Only rxvt sends Alt as an ESC before the key's sequence. Elsewhere Alt has its own form, and
// an ESC before a key is ESC typed and then the key: in the control-line mode the ESC arms a
// line command that takes the key's first character as its key, with /NC it is sent as typed.
TEST_P(EscBeforeAKey, IsAltOnlyWhereTheTerminalSendsAltSo) {
    const EscTerminalCase& c = std::get<0>(GetParam());
    const bool nc = std::get<1>(GetParam());
    std::vector<std::string> args{"1", "9600", "8", "1", "0"};
    if (nc) {
        args.push_back("/NC");
    }
    OwnTerminal terminal(c.term, args);
    ASSERT_TRUE(terminal.WaitForScreen("Tx buffer size:")) << terminal.Screen();
    for (const EscKeyCase& key : c.keys) {
        terminal.Send(key.sequence);
        const std::string& sent = nc ? key.nc : key.control;
        EXPECT_EQ(Received(sent.size()), sent) << key.keys;
    }
    EndSession(terminal);
}

using namespace std::string_literals;

// xterm and tmux send the cursor keys and Home in their normal forms, as LINEPEEK leaves them.
const EscKeyCase kEscDown{"ESC, Down", "\x1b\x1b[B", "\xE0\x50", "\x1b\xE0\x50"};
const EscKeyCase kEscF5{"ESC, F5", "\x1b\x1b[15~", "\x00\x3F"s, "\x1b\x00\x3F"s};
const EscKeyCase kEscEscDown{"ESC, ESC, Down", "\x1b\x1b\x1b[B", "\x1b\xE0\x50",
                             "\x1b\x1b\xE0\x50"};
const EscKeyCase kAltDown{"Alt+Down", "\x1b[1;3B", "\x00\xA0"s, "\x00\xA0"s};

INSTANTIATE_TEST_SUITE_P(
    Terms, EscBeforeAKey,
    testing::Combine(
        testing::Values(EscTerminalCase{"xterm-256color",
                                        {kEscDown,
                                         kEscF5,
                                         {"ESC, Home", "\x1b\x1b[H", "\xE0\x47", "\x1b\xE0\x47"},
                                         kEscEscDown,
                                         kAltDown}},
                        EscTerminalCase{"tmux-256color",
                                        {kEscDown,
                                         kEscF5,
                                         {"ESC, Home", "\x1b\x1b[1~", "\xE0\x47", "\x1b\xE0\x47"},
                                         kEscEscDown,
                                         kAltDown}},
                        EscTerminalCase{
                            "rxvt-unicode",
                            {{"Alt+Down", "\x1b\x1b[B", "\x00\xA0"s, "\x00\xA0"s},
                             {"Alt+F5", "\x1b\x1b[15~", "\x00\x6C"s, "\x00\x6C"s},
                             {"Alt+Home", "\x1b\x1b[7~", "\x00\x97"s, "\x00\x97"s},
                             {"ESC, Alt+Down", "\x1b\x1b\x1b[B", "\x00\xA0"s, "\x1b\x00\xA0"s}}}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<EscTerminalCase, bool>>& info) {
        return TermName(std::get<0>(info.param).term) +
               (std::get<1>(info.param) ? "_NC" : "_ControlLines");
    });

}  // namespace
