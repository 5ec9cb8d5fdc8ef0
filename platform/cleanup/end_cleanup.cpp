#include "platform/end_cleanup.h"

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

// A fixed table, so that a signal handler reads it without a lock or an allocation.
constexpr int kMaxCleanups = 8;
std::atomic<EndCleanup> g_cleanups[kMaxCleanups];
std::atomic<int> g_count{0};

extern "C" void RunAtExit() {
    RunEndCleanups();
}

}  // namespace

void AddEndCleanup(EndCleanup cleanup) {
    const int count = g_count.load();
    for (int i = 0; i < count; ++i) {
        if (g_cleanups[i].load() == cleanup) {
            return;
        }
    }
    if (count == kMaxCleanups) {
        std::abort();  // a program's own pieces of work are few: more is a programming error
    }
    if (count == 0) {
        std::atexit(RunAtExit);
    }
    g_cleanups[count].store(cleanup);
    g_count.store(count + 1);  // after the store, so a handler never runs an empty slot
}

void RunEndCleanups() {
    for (int i = g_count.load(); i-- > 0;) {
        g_cleanups[i].load()();
    }
}

}  // namespace platform
