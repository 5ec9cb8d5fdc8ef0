#include "terminal_mode.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <vector>

#include "platform/end_cleanup.h"

namespace platform {
namespace {

constexpr int kFd = STDIN_FILENO;

struct termios g_original;  // as found
struct termios g_raw;       // as the console wants it
// A console wants the terminal raw.
volatile std::sig_atomic_t g_wanted = 0;
// The raw settings are applied and the found ones have to be put back.
volatile std::sig_atomic_t g_applied = 0;

// Only the foreground job may set its controlling terminal; a process in the background that
// tries is stopped, and the terminal then belongs to another job. A terminal that is not the
// process's controlling one (no job control on it) is always its to set.
bool InForeground() {
    const pid_t foreground = tcgetpgrp(kFd);
    return foreground < 0 || foreground == getpgrp();
}

// The functions below are async-signal-safe: they read the saved settings and call tcgetpgrp,
// getpgrp and tcsetattr.
void PutBack() {
    if (g_applied) {
        g_applied = 0;
        if (InForeground()) {
            tcsetattr(kFd, TCSANOW, &g_original);
        }
    }
}

// The shell sets its own mode while a job is stopped: raw again once in the foreground.
void TakeAgain() {
    if (!g_wanted) {
        return;
    }
    if (InForeground()) {
        g_applied = 1;
        tcsetattr(kFd, TCSANOW, &g_raw);
    } else {
        g_applied = 0;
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

// The signals whose default action stops the process and that a program may catch. Ctrl+Z is a
// key here; these come from other programs, from the shell, or from touching the terminal while
// in the background.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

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
    // The terminal's settings, and the port's exclusive claim, which outlives the process on a pty.
    RunEndCleanups();
    sigaction(sig, &g_previous[sig], nullptr);
    if (!ComesBackByItself(sig, info)) {
        raise(sig);  // held while this handler runs, taken by the previous action when it returns
    }
    errno = savedErrno;
}

// Gives the terminal back and stops by the signal's own default action, right here; the process
// goes on from here when it is continued.
extern "C" void GiveBackAndStop(int sig) {
    const int savedErrno = errno;
    PutBack();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(sig, &stop, &ours);
    raise(sig);  // pending until the signal is unblocked just below
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigset_t blocked;
    sigprocmask(SIG_UNBLOCK, &unblock, &blocked);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    sigaction(sig, &ours, nullptr);
    TakeAgain();
    errno = savedErrno;
}

extern "C" void TakeAgainOnContinue(int) {
    const int savedErrno = errno;
    TakeAgain();
    errno = savedErrno;
}

// A signal's action as found: true when something else in the process handles it, or it is
// ignored (a program started with nohup, or in the background).
bool LeftAsItIs(int sig, bool takeFromHandler) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) {
        return true;
    }
    const bool handled = (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (ignored || (handled && !takeFromHandler)) {
        return true;
    }
    g_previous[sig] = current;
    return false;
}

// Takes over the ending, stop and continue signals once per process. A signal that was ignored
// stays ignored, and one that something else in the process handles stays its own, since it
// may not end the process at all; only a fault goes on to such a handler (a sanitizer's
// report) after the terminal is restored.
void TakeSignals() {
    if (g_signalsTaken) {
        return;
    }
    g_signalsTaken = true;
    struct sigaction ending {};
    ending.sa_sigaction = RestoreAndPassOn;
    ending.sa_flags = SA_SIGINFO;
    sigemptyset(&ending.sa_mask);
    std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        signals.push_back(sig);
    }
    for (const int sig : signals) {
        if (!LeftAsItIs(sig, IsFault(sig))) {
            sigaction(sig, &ending, nullptr);
        }
    }

    struct sigaction stop {};
    stop.sa_handler = GiveBackAndStop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    for (const int sig : kStopSignals) {
        if (!LeftAsItIs(sig, false)) {
            sigaction(sig, &stop, nullptr);
        }
    }
    // Ignoring SIGCONT does not keep a process from continuing: it is taken unless handled.
    struct sigaction current {};
    if (sigaction(SIGCONT, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
        struct sigaction resume {};
        resume.sa_handler = TakeAgainOnContinue;
        resume.sa_flags = SA_RESTART;
        sigemptyset(&resume.sa_mask);
        sigaction(SIGCONT, &resume, nullptr);
    }
}

}  // namespace

void HandleSignals() {
    TakeSignals();
    AddEndCleanup(GiveTerminalBack);
}

void TakeTerminal() {
    HandleSignals();
    if (tcgetattr(kFd, &g_original) != 0) {
        return;
    }
    g_raw = g_original;
    // Keys one by one, unechoed; Ctrl+C, Ctrl+S, Ctrl+Q and Enter arrive as their bytes.
    g_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    g_raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    // Marked before the change, so a signal cannot slip between. Started in the background, the
    // process stops here until it is brought to the foreground, which makes the terminal raw.
    g_wanted = 1;
    g_applied = 1;
    int result = 0;
    do {
        result = tcsetattr(kFd, TCSANOW, &g_raw);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        g_wanted = 0;
        g_applied = 0;
    }
}

void TakeTerminalInForeground() {
    if (g_wanted && !g_applied) {
        TakeAgain();
    }
}

void GiveTerminalBack() {
    g_wanted = 0;
    PutBack();
}

}  // namespace platform
