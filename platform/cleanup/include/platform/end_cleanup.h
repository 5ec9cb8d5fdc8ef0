// Work that has to be done however the process ends: at exit, and when a signal ends it (the
// console's signal handling runs it before the process dies).
#pragma once

namespace platform {

// A piece of that work; it runs inside signal handlers, so it may call only async-signal-safe
// functions.
using EndCleanup = void (*)();

// Adds `cleanup` to the work (adding the same function again changes nothing) and has it run at
// exit. Not for signal handlers.
void AddEndCleanup(EndCleanup cleanup);

// Runs the work, the latest added first. Safe in a signal handler; running it twice does no harm
// as long as each piece may run twice.
void RunEndCleanups();

}  // namespace platform
