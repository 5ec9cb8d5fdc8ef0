/*
 * Joins standard input and output into one console: keys come through a KeyReader, and output goes
 * out raw or converted, as settled once at construction. Constructing it hooks the signals but
 * leaves the terminal's mode alone; the first TakeKeyboard or KeyWaiting call makes it raw, and
 * the destructor puts the found settings back.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/console_text.h"
#include "platform/key_reader.h"
#include "terminal_mode.h"

namespace platform {
namespace {

// One write may accept only part of the data: if 3 of 10 bytes go out, the loop moves on by 3 and
// offers the other 7. An interrupted call is repeated with nothing skipped.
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

// How bytes reach the screen: unchanged where there is no terminal, and otherwise so that no
// byte can make the terminal act on it.
enum class Display { kRaw, kCp437, kInert };

Display DisplayFor(int fd, bool utf8) {
    if (!isatty(fd)) {
        return Display::kRaw;
    }
    return utf8 ? Display::kCp437 : Display::kInert;
}

class TerminalConsole : public Console {
public:
    TerminalConsole() : TerminalConsole(TerminalIsUtf8()) {}
    explicit TerminalConsole(bool utf8)
        : keys_(STDIN_FILENO, utf8), display_(DisplayFor(STDOUT_FILENO, utf8)) {
        HandleSignals();
    }

    ~TerminalConsole() override { GiveTerminalBack(); }

    void TakeKeyboard() override {
        // TakeTerminal saves the settings it finds, so a second call while raw would save the raw
        // ones as the original, and the destructor would then leave the terminal raw.
        if (!taken_) {
            taken_ = true;
            TakeTerminal();
        }
    }

    bool KeyWaiting() override {
        TakeKeyboard();
        TakeTerminalInForeground();
        return keys_.KeyWaiting();
    }

    int ReadKey() override { return keys_.ReadKey(); }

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
    KeyReader keys_;
    Display display_;
    bool taken_ = false;
};

}  // namespace

std::unique_ptr<Console> OpenTerminalConsole() {
    return std::make_unique<TerminalConsole>();
}

}  // namespace platform
