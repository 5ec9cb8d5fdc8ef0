#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/console_text.h"
#include "terminal_mode.h"

namespace platform {
namespace {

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
        TakeTerminal();
    }

    ~TerminalConsole() override { GiveTerminalBack(); }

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
