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
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/console_text.h"
#include "platform/end_cleanup.h"

namespace platform {
namespace {

// The terminal's settings as found, and whether they have to be put back. Kept at file level
// because the exit and signal paths reach them without an object.
struct termios g_original;
volatile std::sig_atomic_t g_restorePending = 0;
bool g_exitHookInstalled = false;

// Safe in a signal handler: it only reads the saved settings and calls tcsetattr.
void RestoreTerminal() {
    if (g_restorePending) {
        g_restorePending = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_original);
    }
}

// Every signal whose default action ends the process (SIGKILL aside, which no one can catch).
// SIGINT and SIGQUIT come only from other programs (the keyboard's are keys here), SIGPIPE from
// a closed output pipe, the faults from a crash.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// What each signal did before the console took it over, to pass it on unchanged.
struct sigaction g_previous[NSIG];
bool g_signalsTaken = false;

bool IsFault(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
}

// A fault that an instruction raised comes again when the handler returns, now to the previous
// action; a signal sent by a process (or one that is no fault) is sent again for that action.
bool ComesBackByItself(int sig, const siginfo_t* info) {
    return IsFault(sig) && info != nullptr && info->si_code > 0;
}

extern "C" void RestoreAndPassOn(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    RestoreTerminal();
    RunEndCleanups();  // the port's exclusive claim, which outlives the process on a pty
    sigaction(sig, &g_previous[sig], nullptr);
    if (!ComesBackByItself(sig, info)) {
        raise(sig);  // held while this handler runs, taken by the previous action when it returns
    }
    errno = savedErrno;
}

// Takes over the ending signals once per process. A signal that was ignored stays ignored (a
// program started with nohup, or in the background), and one that something else in the
// process handles stays its own, since it may not end the process at all; only a fault goes
// on to such a handler (a sanitizer's report) after the terminal is restored.
void TakeEndingSignals() {
    if (g_signalsTaken) {
        return;
    }
    g_signalsTaken = true;
    struct sigaction action {};
    action.sa_sigaction = RestoreAndPassOn;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        signals.push_back(sig);
    }
    for (const int sig : signals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) {
            continue;
        }
        const bool handled = (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL;
        const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
        if (ignored || (handled && !IsFault(sig))) {
            continue;
        }
        g_previous[sig] = current;
        sigaction(sig, &action, nullptr);
    }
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

Display DisplayFor(int fd, bool utf8) {
    if (!isatty(fd)) {
        return Display::kRaw;
    }
    return utf8 ? Display::kCp437 : Display::kInert;
}

KeyDecoder DecoderFor(int fd, bool utf8) {
    if (!isatty(fd)) {
        return KeyDecoder(false);
    }
    const char* term = std::getenv("TERM");
    return KeyDecoder(utf8, true, TerminfoKeySequences(term), TerminfoBackspace(term));
}

class TerminalConsole : public Console {
public:
    TerminalConsole() : TerminalConsole(TerminalIsUtf8()) {}
    explicit TerminalConsole(bool utf8)
        : decoder_(DecoderFor(STDIN_FILENO, utf8)), display_(DisplayFor(STDOUT_FILENO, utf8)) {
        TakeEndingSignals();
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
            g_restorePending = 1;  // before the change, so a signal cannot slip between
            if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
                g_restorePending = 0;
            }
        }
    }

    ~TerminalConsole() override { RestoreTerminal(); }

    bool KeyWaiting() override {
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
