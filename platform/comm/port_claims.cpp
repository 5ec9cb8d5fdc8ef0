#include "port_claims.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

#include "platform/end_cleanup.h"

namespace platform {
namespace {

// The claimed descriptors plus one, 0 for a free slot: a fixed table that a signal handler can
// walk. A process holds one port at a time; a claim beyond the table is still let go on close.
constexpr int kSlots = 16;
std::atomic<int> g_claimed[kSlots];

// The exclusive mode is this process's own: a port found in it is never claimed.
void Let(int fd) {
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
}

// Async-signal-safe: two system calls per claim.
void ReleaseAllClaims() {
    for (std::atomic<int>& slot : g_claimed) {
        const int entry = slot.exchange(0);
        if (entry > 0) {
            Let(entry - 1);
        }
    }
}

void Remember(int fd) {
    AddEndCleanup(ReleaseAllClaims);
    for (std::atomic<int>& slot : g_claimed) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, fd + 1)) {
            return;
        }
    }
}

}  // namespace

bool ClaimPort(int fd) {
    // Root's open passes another program's exclusive mode (GNU screen sets it): ask the terminal.
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        errno = EBUSY;
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    Remember(fd);
    ioctl(fd, TIOCEXCL);
    return true;
}

void ReleasePortClaim(int fd) {
    Let(fd);
    for (std::atomic<int>& slot : g_claimed) {
        int expected = fd + 1;
        if (slot.compare_exchange_strong(expected, 0)) {
            break;
        }
    }
}

}  // namespace platform
