#include "pty_tester.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testersim {

namespace {
std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}
}  // namespace

Pty OpenPty(const std::string& link) {
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) {
        Fail("pty");
    }
    pty.slaveName = ptsname(pty.master);
    // Open and close the slave once: from then on the master reports a hang-up until the
    // updater opens the port, which is how the pump tells an open line from a closed one.
    const int slave = open(pty.slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        Fail("open " + pty.slaveName);
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    close(slave);
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(pty.slaveName.c_str(), link.c_str()) != 0) {
            Fail("symlink " + link);
        }
    }
    return pty;
}

void PumpTester(int master, Tester& first, const PumpOptions& options,
                const std::atomic<bool>& stop) {
    std::unique_ptr<Tester> renewed;
    Tester* tester = &first;
    Bytes out;
    std::size_t sent = 0;
    bool open = false;
    bool reported = false;
    long long received = 0;
    long long sentTotal = 0;
    std::uint64_t lastActivity = NowMs();
    std::uint8_t buffer[65536];
    std::size_t nextPause = 0;
    std::uint64_t holdUntil = 0;

    auto queue = [&](const Bytes& more) {
        if (!more.empty()) {
            out.insert(out.end(), more.begin(), more.end());
            lastActivity = NowMs();
        }
    };

    auto report = [&] {
        if (!reported && tester->Finished()) {
            reported = true;
            if (options.finished) {
                options.finished(*tester);
            }
        }
    };
    auto openLine = [&] {
        open = true;
        if (tester->Finished() && options.renew) {
            report();
            renewed = options.renew();
            tester = renewed.get();
            reported = false;
        }
        lastActivity = NowMs();
        queue(tester->OnConnect());
    };

    while (!stop.load()) {
        pollfd pfd{master, POLLIN, 0};
        const bool holding = NowMs() < holdUntil;
        if (open && sent < out.size() && !holding) {
            pfd.events |= POLLOUT;
        }
        if (poll(&pfd, 1, 2) < 0 && errno != EINTR) {
            break;
        }
        const bool hangUp = (pfd.revents & POLLHUP) != 0;
        // The hang-up ends the opening before anything is read: the PC may have opened the line
        // again and written between the poll and the read (the byte-acknowledged run reopens
        // inside every frame), and the answer to those bytes must not go with the closed line's.
        if (hangUp && open) {
            open = false;
            out.clear();
            sent = 0;
        }
        if (pfd.revents & POLLIN) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                // Bytes come only over an opening of the line. The PC may have closed, opened
                // and written between two polls: the tester must see that opening (and a
                // finished tester make way for a fresh one) before the bytes sent over it.
                if (!open) {
                    openLine();
                }
                if (options.baud > 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(
                        static_cast<std::uint64_t>(n) * 10'000'000u / options.baud));
                }
                received += n;
                lastActivity = NowMs();
                if (options.vanishAfterReceived >= 0 && received >= options.vanishAfterReceived) {
                    close(master);
                    break;
                }
                queue(tester->OnBytes(buffer, static_cast<std::size_t>(n)));
            }
        }
        if (hangUp) {
            // A hang-up makes poll return at once; wait a little instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (!open) {
            openLine();
        }
        if (sent < out.size() && !holding && (pfd.revents & POLLOUT)) {
            std::size_t chunk = out.size() - sent;
            if (options.vanishAfterSent >= 0) {
                chunk = std::min<std::size_t>(chunk, options.vanishAfterSent - sentTotal);
            }
            if (nextPause < options.pauses.size()) {
                chunk =
                    std::min<std::size_t>(chunk, options.pauses[nextPause].afterSent - sentTotal);
            }
            if (options.trickleAfterSent >= 0 && sentTotal >= options.trickleAfterSent) {
                chunk = 1;
            } else if (options.trickleAfterSent >= 0) {
                chunk = std::min<std::size_t>(chunk, options.trickleAfterSent - sentTotal);
            }
            if (options.baud > 0) {
                // What such a line carries in 10 ms, at least one byte.
                chunk =
                    std::min<std::size_t>(chunk, std::max<std::uint32_t>(1, options.baud / 1000));
            }
            const ssize_t n = write(master, out.data() + sent, chunk);
            if (n > 0) {
                sentTotal += n;
                if (options.vanishAfterSent >= 0 && sentTotal >= options.vanishAfterSent) {
                    close(master);
                    break;
                }
                sent += static_cast<std::size_t>(n);
                lastActivity = NowMs();
                if (nextPause < options.pauses.size() &&
                    sentTotal >= options.pauses[nextPause].afterSent) {
                    holdUntil = lastActivity + options.pauses[nextPause].ms;
                    ++nextPause;
                }
                if (options.trickleAfterSent >= 0 && sentTotal >= options.trickleAfterSent) {
                    holdUntil = std::max(holdUntil, lastActivity + options.trickleMs);
                }
                if (options.baud > 0) {
                    holdUntil = std::max<std::uint64_t>(
                        holdUntil,
                        lastActivity + static_cast<std::uint64_t>(n) * 10000 / options.baud);
                }
                if (sent == out.size()) {
                    out.clear();
                    sent = 0;
                }
            }
        }
        if (out.empty()) {
            queue(tester->Pending());
        }
        if (out.empty()) {
            queue(tester->OnQuiet(static_cast<std::uint32_t>(NowMs() - lastActivity)));
        }
        if (out.empty()) {
            report();
        }
    }
    if (options.stopped) {
        options.stopped(*tester);
    }
}

}  // namespace testersim
