// Plays a simulated tester on the master side of a pseudo-terminal, so that a program opening the
// slave (through a COM port link) talks to it as to a real tester on a real line.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tester_sim.h"

namespace testersim {

struct Pty {
    int master = -1;
    std::string slaveName;
};

// Opens a raw pty pair and, when link is not empty, points the symlink link at the slave.
// Throws std::runtime_error when the system refuses.
Pty OpenPty(const std::string& link);

struct PumpOptions {
    // Close the master (the tester vanishes) once it received or sent this many bytes; -1: never.
    long long vanishAfterReceived = -1;
    long long vanishAfterSent = -1;
    // The tester's output stops for a while once it has sent so many bytes in all (more than
    // 0), as a tester that pauses: in order of afterSent.
    struct Pause {
        long long afterSent;
        std::uint32_t ms;
    };
    std::vector<Pause> pauses;
    // Once it has sent so many bytes in all (0 or more), the tester sends one byte at a time,
    // trickleMs after the one before, as a line that trickles; -1: never.
    long long trickleAfterSent = -1;
    std::uint32_t trickleMs = 0;
    // Models a line of this many baud (10 bits a byte): what the PC sent is taken in only after
    // the time it needs on such a line, and what the tester sends goes out no faster, so a person
    // can watch a transfer. 0: as fast as the pty.
    std::uint32_t baud = 0;
    // After the tester finished, a new opening of the line gets a fresh tester from this factory.
    std::function<std::unique_ptr<Tester>()> renew;
    // Called with the tester each time it finishes (for example to save what it received).
    std::function<void(Tester&)> finished;
    // Called with the tester in play when the pump ends: stopped, or the tester vanished.
    std::function<void(Tester&)> stopped;
};

// Moves bytes between the master and the tester until stop is set or the tester vanished.
// The line counts as open while the pty reports no hang-up; the tester's output is held back
// while the slave is closed and dropped when it closes, as a line drops what nobody reads.
void PumpTester(int master, Tester& tester, const PumpOptions& options,
                const std::atomic<bool>& stop);

}  // namespace testersim
