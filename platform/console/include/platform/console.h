// The console a program talks to: single keys when one is waiting, and unbuffered output.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

class Console {
public:
    virtual ~Console() = default;
    // Keys are read from here on: a terminal is taken for them now rather than at the first
    // read, which takes it too. Nothing to take where there is no terminal.
    virtual void TakeKeyboard() {}
    // True when a key can be read without waiting.
    virtual bool KeyWaiting() = 0;
    // The next key as a byte 0..255; only call it after KeyWaiting() said yes.
    virtual int ReadKey() = 0;
    // Writes the bytes at once; nothing is held back in a buffer.
    virtual void Write(const char* data, std::size_t size) = 0;
};

// The process's own terminal (standard input and output). Once the keyboard is taken, keys are
// read raw: no echo, no line editing, Ctrl+C arrives as the key 0x03, and cursor, editing and
// function keys arrive as the console's two characters. Until then the terminal is left as it is,
// so a program that only prints (its usage, an error) never sets it, and is not stopped for that
// when it runs in the background. Output shows every byte as the console does, none of them
// acting on the terminal but BEL, BS, TAB, LF and CR. Without a terminal, bytes pass unchanged
// both ways. The terminal's settings are put back when the console is destroyed, when the
// process exits, and when any signal whose default action ends a process ends it; such a signal
// also runs the end-of-process work (platform/end_cleanup.h), from the console's opening on, and
// the process then ends by that same signal.
std::unique_ptr<Console> OpenTerminalConsole();

}  // namespace platform
