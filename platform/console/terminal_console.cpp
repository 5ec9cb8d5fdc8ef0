#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/console_text.h"

namespace platform {
namespace {

// The terminal's settings as found, and whether they have to be put back. Kept at file level
// because the exit and signal paths reach them without an object.
struct termios g_original;
bool g_restorePending = false;
volatile std::sig_atomic_t g_endSignal = 0;
bool g_exitHookInstalled = false;

void RestoreTerminal() {
    if (g_restorePending) {
        g_restorePending = false;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
    }
}

// Handlers only note the signal; the console ends the process from its own thread of control.
extern "C" void NoteEndSignal(int sig) {
    g_endSignal = sig;
}

void EndOnPendingSignal() {
    const int sig = g_endSignal;
    if (sig == 0) {
        return;
    }
    RestoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Terminals send and show UTF-8 unless the locale names another character set: a locale without
// one of its own (C, POSIX: plain ASCII) or one that is not installed says nothing against it,
// and without UTF-8 keys character 255 could not be typed at all.
bool TerminalIsUtf8() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        return true;
    }
    const char* codeset = nl_langinfo_l(CODESET, loc);
    const bool utf8 =
        std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    freelocale(loc);
    return utf8;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // output gone (closed pipe or terminal): nothing sensible left to do
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// How long the rest of a key's sequence may take after a burst ended inside it. A terminal
// sends a key's sequence in one write; a person typing ESC and then another key takes far longer.
constexpr int kRestOfSequenceMs = 25;

// How bytes reach the screen: unchanged where there is no terminal, and otherwise so that no
// byte can make the terminal act on it.
enum class Display { kRaw, kCp437, kInert };

Display DisplayFor(int fd) {
    if (!isatty(fd)) {
        return Display::kRaw;
    }
    return TerminalIsUtf8() ? Display::kCp437 : Display::kInert;
}

KeyDecoder DecoderFor(int fd) {
    if (!isatty(fd)) {
        return KeyDecoder(false);
    }
    return KeyDecoder(TerminalIsUtf8(), true, TerminfoKeySequences(std::getenv("TERM")));
}

class TerminalConsole : public Console {
public:
    TerminalConsole() : decoder_(DecoderFor(STDIN_FILENO)), display_(DisplayFor(STDOUT_FILENO)) {
        struct sigaction action {};
        action.sa_handler = NoteEndSignal;
        sigemptyset(&action.sa_mask);
        // The signals that end a process and can reach this one while the terminal is raw:
        // SIGINT and SIGQUIT come only from other programs (the keyboard's are keys here),
        // SIGPIPE from a closed output pipe.
        for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
            sigaction(sig, &action, nullptr);
        }
        if (!g_exitHookInstalled) {
            std::atexit(RestoreTerminal);
            g_exitHookInstalled = true;
        }
        if (tcgetattr(STDIN_FILENO, &g_original) == 0) {
            struct termios raw = g_original;
            // Keys one by one, unechoed; Ctrl+C, Ctrl+S, Ctrl+Q and Enter arrive as their bytes.
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
                g_restorePending = true;
            }
        }
    }

    ~TerminalConsole() override { RestoreTerminal(); }

    bool KeyWaiting() override {
        EndOnPendingSignal();
        if (decoder_.HasKey()) {
            return true;
        }
        if (inputEnded_ || !ReadInput(0)) {
            return decoder_.HasKey();
        }
        while (decoder_.AwaitingRest()) {
            if (!ReadInput(kRestOfSequenceMs)) {
                decoder_.EndBurst();
            }
        }
        return decoder_.HasKey();
    }

    int ReadKey() override { return decoder_.PopKey(); }

    void Write(const char* data, std::size_t size) override {
        if (display_ == Display::kRaw) {
            WriteAll(STDOUT_FILENO, data, size);
            return;
        }
        std::string text;
        if (display_ == Display::kCp437) {
            AppendCp437(text, data, size);
        } else {
            AppendInert(text, data, size);
        }
        WriteAll(STDOUT_FILENO, text.data(), text.size());
    }

private:
    // Feeds the decoder what the terminal sends within `waitMs`; false when nothing came.
    bool ReadInput(int waitMs) {
        if (inputEnded_) {
            return false;
        }
        struct pollfd pfd {
            STDIN_FILENO, POLLIN, 0
        };
        if (poll(&pfd, 1, waitMs) <= 0 || (pfd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return false;
        }
        std::uint8_t buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            decoder_.Feed(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || errno != EINTR) {
            inputEnded_ = true;  // no more keys will come; stop asking
        }
        return false;
    }

    KeyDecoder decoder_;
    Display display_;
    bool inputEnded_ = false;
};

}  // namespace

std::unique_ptr<Console> OpenTerminalConsole() {
    return std::make_unique<TerminalConsole>();
}

}  // namespace platform
