// The terminal's mode while a console uses it: raw, and given back on every way out and for
// every stop. The settings found, the raw ones and whether raw is applied live in this one
// module, which the end-of-process work and the signal handlers reach without an object.
#pragma once

namespace platform {

// Takes over the signals as TakeTerminal does, leaving the terminal as it is: a signal that ends
// the process runs the end-of-process work (the port's claim) also before the terminal is taken.
void HandleSignals();

// Makes the terminal on standard input raw (keys one by one, unechoed, no signals, no flow
// control, no CR translation) and keeps its settings to put back. From then on: every signal
// whose default ends the process puts them back, runs the end-of-process work and ends it by
// that signal; SIGTSTP, SIGTTIN and SIGTTOU put them back and stop it; SIGCONT makes the
// terminal raw again when the process is in the foreground (also after a SIGSTOP). Nothing
// happens without a terminal.
void TakeTerminal();

// Makes the terminal raw again if the process wants it raw, does not have it so, and is in the
// foreground now. A job continued in the background (kill -CONT after a stop) and then brought
// to the foreground with fg gets no SIGCONT from the shell, so the key loop asks.
void TakeTerminalInForeground();

// Puts the settings found back for good (the console is gone). Async-signal-safe.
void GiveTerminalBack();

}  // namespace platform
