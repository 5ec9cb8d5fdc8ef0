#include "platform/key_reader.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {
namespace {

// How long the rest of a key's sequence may take after a burst ended inside it. A terminal
// sends a key's sequence in one write; a person typing ESC and then another key takes far longer.
constexpr int kRestOfSequenceMs = 25;

// The terminal's erase character (stty erase) when it is a byte that Backspace keys send, ^H or
// DEL: the byte its Backspace key sends where no description says (TERM unset, dumb, a terminal
// Debian has no description of), or where the description's kbs is the other one (a vt100's ^H
// on an emulator that sends DEL). Any other erase character is a key like the rest.
std::optional<std::uint8_t> BackspaceErase(int fd) {
    struct termios settings {};
    if (tcgetattr(fd, &settings) != 0) {
        return std::nullopt;
    }
    const cc_t erase = settings.c_cc[VERASE];
    if (erase != 0x08 && erase != 0x7F) {
        return std::nullopt;
    }
    return erase;
}

KeyDecoder DecoderFor(int fd, bool utf8) {
    if (!isatty(fd)) {
        return KeyDecoder(false);
    }
    const char* term = std::getenv("TERM");
    TerminalKeys keys{TerminfoKeySequences(term), {}, EscPrefixIsAlt(term)};
    for (const auto& backspace : {TerminfoBackspace(term), BackspaceErase(fd)}) {
        if (backspace) {
            keys.backspace.push_back(*backspace);
        }
    }
    return KeyDecoder(utf8, true, std::move(keys));
}

// The device number of the terminal on `fd`, the same through /dev/tty as through its own name.
std::optional<unsigned> TerminalDevice(int fd) {
    unsigned device = 0;
    if (!isatty(fd) || ioctl(fd, TIOCGDEV, &device) != 0) {
        return std::nullopt;
    }
    return device;
}

// Keys that a reader passed on, and the terminal they were typed on.
struct PassedOn {
    unsigned terminal;
    UnreadKeys unread;
};
std::optional<PassedOn> g_passedOn;

}  // namespace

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

KeyReader::KeyReader(int fd, bool utf8)
    : fd_(fd), terminal_(TerminalDevice(fd)), decoder_(DecoderFor(fd, utf8)) {}

void KeyReader::TakePassedOn() {
    if (g_passedOn && terminal_ == g_passedOn->terminal) {
        decoder_.AddUnread(std::move(g_passedOn->unread));
        g_passedOn.reset();
    }
}

void KeyReader::PassOnUnread() {
    if (terminal_) {
        TakePassedOn();
        g_passedOn = PassedOn{*terminal_, decoder_.TakeUnread()};
    }
}

bool KeyReader::KeyWaiting(int waitMs) {
    TakePassedOn();
    while (!decoder_.HasKey()) {
        if (!ReadInput(waitMs)) {
            return false;
        }
        while (decoder_.AwaitingRest()) {
            if (!ReadInput(kRestOfSequenceMs)) {
                decoder_.EndBurst();
            }
        }
        if (waitMs >= 0) {
            break;
        }
    }
    return decoder_.HasKey();
}

// Feeds the decoder what the terminal sends within `waitMs`; false when nothing came.
bool KeyReader::ReadInput(int waitMs) {
    while (failure_ == 0) {
        struct pollfd pfd {
            fd_, POLLIN, 0
        };
        const int ready = poll(&pfd, 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            if (waitMs < 0) {
                continue;  // a stop and continue, say: keep waiting
            }
            return false;
        }
        if (ready == 0) {
            return false;
        }
        if (ready < 0 || (pfd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            failure_ = ready < 0 ? errno : EBADF;
            return false;
        }
        std::uint8_t buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            decoder_.Feed(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) {
            if (waitMs < 0) {
                continue;
            }
            return false;
        }
        failure_ = n == 0 ? EIO : errno;  // no more keys will come; stop asking
    }
    return false;
}

}  // namespace platform
