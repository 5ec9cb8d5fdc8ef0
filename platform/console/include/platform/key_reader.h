// Keys read from a terminal descriptor, each key's sequence whole.
#pragma once

#include <optional>

#include "platform/console_keys.h"

namespace platform {

// Whether the terminal is taken to send and show UTF-8, from the locale.
bool TerminalIsUtf8();

// Reads the keys typed on `fd`. On a terminal, a key's escape sequence (as terminfo for TERM
// and the common forms give it, with an ESC before it as Alt only for the rxvt family) becomes
// the console's two characters, Backspace 0x08 (the byte of terminfo's kbs, and the terminal's
// erase character as it is at the start when that is ^H or DEL) and, with `utf8`, characters
// up to U+00FF single bytes; elsewhere the bytes pass unchanged.
class KeyReader {
public:
    KeyReader(int fd, bool utf8);
    // True when a key is ready within `waitMs` (-1: until one is, or the input ends or fails).
    // Once a burst starts, the rest of a key's sequence is waited for briefly. Keys that an
    // earlier reader of the same terminal passed on come first.
    bool KeyWaiting(int waitMs = 0);
    // The next key as a byte 0..255; only call it after KeyWaiting() said yes.
    int ReadKey() { return decoder_.PopKey(); }
    // The next key whole; nothing when none is ready.
    std::optional<WholeKey> ReadWholeKey() { return decoder_.PopWholeKey(); }
    // Leaves the keys read but not taken to the next reader of the same terminal: a terminal
    // sends keys typed quickly in one burst, and those after a reader's last one are not its.
    void PassOnUnread();
    // 0, or why no more keys will come: the errno of a failed read, EIO when the input ended.
    int Failure() const { return failure_; }

private:
    bool ReadInput(int waitMs);
    void TakePassedOn();

    int fd_;
    std::optional<unsigned> terminal_;  // the terminal's device number
    KeyDecoder decoder_;
    int failure_ = 0;
};

}  // namespace platform
