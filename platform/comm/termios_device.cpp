/*
 * Drives a Linux terminal as a CommDevice, mapping its operations onto system calls and returning
 * errno values. Opening checks that the path is a terminal, claims it, and lets start() record the
 * current settings and error counters before the device is handed out. The descriptor is
 * non-blocking, so read and write try the transfer first and wait in poll only as long as the
 * time-outs allow. A mutex guards the remembered settings, time-outs and counters; transfers hold
 * it just while copying the time-outs. Closing drains output, releases the claim and then closes
 * the descriptor.
 */
#include "termios_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "dcb_termios.h"
#include "platform/comm_timeouts.h"
#include "port_claims.h"

namespace platform {

namespace {

// The kernel's transmit and receive buffers of a serial port.
constexpr uint32_t kTxQueueSize = 4096;
// get_properties reports both sizes as they stand here; the driver is not asked.
constexpr uint32_t kRxQueueSize = 4096;

uint64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Turns a wait into poll's int argument, where a negative value means no limit. The cap of 1 << 30
// ms (about 12 days) keeps the value within an int; callers loop and work out the rest again, so a
// capped wait simply goes on.
int poll_timeout(int64_t remaining) {
    if (remaining < 0) {
        return -1;
    }
    return static_cast<int>(std::min<int64_t>(remaining, 1 << 30));
}

// Sleeps until the monotonic clock reaches `deadline_ms`, signals or not.
void pause_until(uint64_t deadline_ms) {
    // poll without descriptors serves as the sleep. The clock is read again after each wake-up, so
    // an interrupted sleep starts another round for the time left.
    for (uint64_t now = now_ms(); now < deadline_ms; now = now_ms()) {
        ::poll(nullptr, 0, poll_timeout(static_cast<int64_t>(deadline_ms - now)));
    }
}

// A modem-line ioctl that a device without modem lines (a pty) refuses.
bool no_modem_lines(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOSYS;
}

// Owns the descriptor and its claim. fd_ becomes -1 once closed, after which system calls on it
// fail with EBADF, and methods that make none test for it themselves.
class TermiosDevice : public CommDevice {
public:
    // Takes over `fd`, which must be claimed already, since the destructor lets the claim go.
    explicit TermiosDevice(int fd) : fd_(fd) {}
    // Covers a device dropped without close(), such as one whose start() failed. Unlike close(),
    // it does not wait for queued output.
    ~TermiosDevice() override {
        if (fd_ >= 0) {
            ReleasePortClaim(fd_);
            ::close(fd_);
        }
    }

    // Runs once, before the device is shared, and so takes no lock. A driver without error
    // counters is no failure: clear_error then just reports no line errors.
    uint32_t start() {
        if (const uint32_t error = read_line_settings(fd_, dcb_)) {
            return error;
        }
        serial_icounter_struct counts{};
        has_counters_ = ioctl(fd_, TIOCGICOUNT, &counts) == 0;
        if (has_counters_) {
            // The baseline: errors counted before this open are not reported by clear_error.
            counts_ = counts;
        }
        return 0;
    }

    uint32_t close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) {
            // An earlier close reported an error but released the descriptor all the same:
            // let this one release the handle.
            return 0;
        }
        // Draining comes first, while the claim still keeps other programs off the port and the
        // descriptor is still valid.
        drain_locked();
        ReleasePortClaim(fd_);
        const int result = ::close(fd_);
        const int error = errno;
        fd_ = -1;
        // The descriptor is gone even when close reports EINTR.
        return result == 0 || error == EINTR ? 0 : static_cast<uint32_t>(error);
    }

    uint32_t get_state(DCB& dcb) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // This read only tests that the device still answers; its values are dropped.
        DCB current{};
        if (const uint32_t error = read_line_settings(fd_, current)) {
            return error;
        }
        // A pty forces 8 data bits and no parity: answer with what was last applied.
        dcb = dcb_;
        return 0;
    }

    uint32_t set_state(const DCB& dcb) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const uint32_t error = apply_line_settings(fd_, dcb)) {
            return error;
        }
        // Remembered as soon as the line runs with it, so an error from the modem lines below
        // still leaves dcb_ describing the applied settings.
        dcb_ = dcb;
        int set = 0;
        int clear = 0;
        (DcbDtrControl(dcb) == DTR_CONTROL_DISABLE ? clear : set) |= TIOCM_DTR;
        // Under handshake the driver moves RTS itself through CRTSCTS, so the line is left alone
        // here.
        if (DcbRtsControl(dcb) != RTS_CONTROL_HANDSHAKE) {
            (DcbRtsControl(dcb) == RTS_CONTROL_DISABLE ? clear : set) |= TIOCM_RTS;
        }
        // TIOCMBIS raises the given lines and TIOCMBIC lowers them, leaving the others as they
        // are. DTR enabled with RTS disabled gives set = TIOCM_DTR and clear = TIOCM_RTS, one call
        // each.
        for (const auto& [request, bits] : {std::pair<unsigned long, int>{TIOCMBIS, set},
                                            std::pair<unsigned long, int>{TIOCMBIC, clear}}) {
            if (bits != 0 && ioctl(fd_, request, &bits) != 0 && !no_modem_lines(errno)) {
                return static_cast<uint32_t>(errno);
            }
        }
        return 0;
    }

    uint32_t get_timeouts(COMMTIMEOUTS& timeouts) override {
        std::lock_guard<std::mutex> lock(mutex_);
        timeouts = timeouts_;
        return fd_ < 0 ? EBADF : 0;
    }

    uint32_t set_timeouts(const COMMTIMEOUTS& timeouts) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ < 0) {
            return EBADF;
        }
        timeouts_ = timeouts;
        return 0;
    }

    uint32_t purge(uint32_t flags) override {
        const bool rx = (flags & PURGE_RXCLEAR) != 0;
        const bool tx = (flags & PURGE_TXCLEAR) != 0;
        if (!rx && !tx) {
            return fd_ < 0 ? EBADF : 0;  // no asynchronous reads or writes to abort
        }
        // tcflush takes one selector rather than a mask, so clearing both queues needs TCIOFLUSH.
        if (tcflush(fd_, rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH)) != 0) {
            return static_cast<uint32_t>(errno);
        }
        return 0;
    }

    // Alternates between reading and polling until `count` bytes have arrived or ReadTimer allows
    // no more waiting. On failure `got` still tells how many bytes came in before the error.
    uint32_t read(void* buffer, uint32_t count, uint32_t& got) override {
        got = 0;
        COMMTIMEOUTS timeouts{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A copy, so a time-out set while this read waits takes effect with the next one, and
            // the wait does not block other calls on the mutex.
            timeouts = timeouts_;
        }
        auto* out = static_cast<uint8_t*>(buffer);
        const ReadTimer timer(timeouts, count, now_ms());
        // Every failure of the descriptor goes through here: see gone_device_delay.
        const auto failed = [&](uint32_t error) {
            const uint64_t now = now_ms();
            pause_until(now + gone_device_delay(timer, count, now));
            return error;
        };
        uint64_t last_byte = 0;
        // Whether the last poll reported the descriptor ready. A read of 0 bytes is normal on an
        // idle line; only 0 right after such a report means the device is gone.
        bool said_ready = false;
        // Read first and poll only when nothing is waiting: a flowing line costs one call
        // per chunk.
        while (got < count) {
            const ssize_t n = ::read(fd_, out + got, count - got);
            if (n > 0) {
                got += static_cast<uint32_t>(n);
                last_byte = now_ms();
                // The bytes account for the readiness, so a 0 on the next round is just an emptied
                // queue.
                said_ready = false;
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return failed(static_cast<uint32_t>(errno));
            }
            if (n == 0 && said_ready) {
                // Ready but nothing to read: the device is gone (hang-up, unplugged adapter).
                return failed(EIO);
            }
            // Reached when nothing is waiting, by a 0 or by EAGAIN. The time left is worked out
            // anew each round, because every arrival moves the interval limit.
            const int64_t remaining = timer.remaining(now_ms(), got, last_byte);
            if (remaining == 0) {
                return 0;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, poll_timeout(remaining));
            if (ready < 0 && errno != EINTR) {
                return failed(static_cast<uint32_t>(errno));
            }
            if (ready > 0 && (p.revents & POLLNVAL) != 0) {
                return failed(EBADF);
            }
            // Hang-up and error events count as ready too: the next read fetches what is still
            // buffered or exposes the loss. An interrupted poll leaves this false and the loop
            // tries again.
            said_ready = ready > 0;
        }
        return 0;
    }

    uint32_t write(const void* buffer, uint32_t count, uint32_t& written) override {
        written = 0;
        COMMTIMEOUTS timeouts{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            timeouts = timeouts_;
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        // One limit for the whole call, based on the full `count`; partial writes do not restart
        // it.
        const int64_t limit = write_time_limit(timeouts, count);
        const uint64_t start = now_ms();
        while (written < count) {
            const ssize_t n = ::write(fd_, in + written, count - written);
            if (n > 0) {
                written += static_cast<uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                return static_cast<uint32_t>(errno);
            }
            int64_t remaining = ReadTimer::kForever;
            if (limit >= 0) {
                const uint64_t elapsed = now_ms() - start;
                if (elapsed >= static_cast<uint64_t>(limit)) {
                    return 0;  // timed out: success with fewer bytes
                }
                remaining = limit - static_cast<int64_t>(elapsed);
            }
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, poll_timeout(remaining));
            if (ready < 0 && errno != EINTR) {
                return static_cast<uint32_t>(errno);
            }
            // When POLLOUT is reported as well, the loop writes again and lets that call give the
            // outcome.
            if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
                (p.revents & POLLOUT) == 0) {
                return (p.revents & POLLNVAL) != 0 ? EBADF : EIO;
            }
        }
        return 0;
    }

    uint32_t clear_error(uint32_t& errors, COMSTAT& stat) override {
        std::lock_guard<std::mutex> lock(mutex_);
        errors = 0;
        stat = COMSTAT{};
        int in = 0;
        int out = 0;
        if (ioctl(fd_, FIONREAD, &in) != 0 || ioctl(fd_, TIOCOUTQ, &out) != 0) {
            return static_cast<uint32_t>(errno);
        }
        stat.cbInQue = static_cast<DWORD>(in);
        stat.cbOutQue = static_cast<DWORD>(out);
        serial_icounter_struct counts{};
        // The driver's counters are running totals, so an error shows as a difference from the
        // last call. If frame goes from 3 to 5, CE_FRAME is set once; storing the new counts keeps
        // the next call from repeating it.
        if (has_counters_ && ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
            if (counts.frame != counts_.frame)
                errors |= CE_FRAME;
            if (counts.overrun != counts_.overrun)
                errors |= CE_OVERRUN;
            if (counts.parity != counts_.parity)
                errors |= CE_RXPARITY;
            if (counts.brk != counts_.brk)
                errors |= CE_BREAK;
            if (counts.buf_overrun != counts_.buf_overrun)
                errors |= CE_RXOVER;
            counts_ = counts;
        }
        int lines = 0;
        // The hold is inferred: CTS flow control was asked for, bytes are waiting, and CTS is low.
        // With an empty queue nothing is held, and if the lines cannot be read the flag stays 0.
        if ((dcb_.Flags & DCB_fOutxCtsFlow) != 0 && out > 0 && ioctl(fd_, TIOCMGET, &lines) == 0 &&
            (lines & TIOCM_CTS) == 0) {
            stat.fCtsHold = 1;
        }
        return 0;
    }

    uint32_t get_properties(COMMPROP& p) override {
        int in = 0;
        int out = 0;
        // Both queries come before `p` is touched, so a failure leaves the caller's record as it
        // was.
        if (ioctl(fd_, FIONREAD, &in) != 0 || ioctl(fd_, TIOCOUTQ, &out) != 0) {
            return static_cast<uint32_t>(errno);
        }
        p = COMMPROP{};
        p.wPacketLength = sizeof(COMMPROP);
        p.wPacketVersion = 2;
        p.dwServiceMask = SP_SERIALCOMM;
        p.dwMaxTxQueue = kTxQueueSize;
        p.dwMaxRxQueue = kRxQueueSize;
        // BAUD_USER marks the rate as programmable; it is not a number of baud.
        p.dwMaxBaud = BAUD_USER;
        p.dwProvSubType = PST_RS232;
        p.dwSettableBaud = BAUD_USER;
        p.wSettableData = 0x000F;        // 5 to 8 data bits
        p.wSettableStopParity = 0x1F07;  // 1, 1.5, 2 stop bits; five parities
        p.dwCurrentTxQueue = static_cast<DWORD>(out);
        p.dwCurrentRxQueue = static_cast<DWORD>(in);
        return 0;
    }

    uint32_t escape(uint32_t function) override {
        int bits = 0;
        int result = 0;
        switch (function) {
            case SETBREAK:
                // The break lasts until CLRBREAK ends it; no duration is set here.
                result = ioctl(fd_, TIOCSBRK);
                break;
            case CLRBREAK:
                result = ioctl(fd_, TIOCCBRK);
                break;
            case SETDTR:
            case CLRDTR:
                bits = TIOCM_DTR;
                result = ioctl(fd_, function == SETDTR ? TIOCMBIS : TIOCMBIC, &bits);
                break;
            case SETRTS:
            case CLRRTS:
                bits = TIOCM_RTS;
                result = ioctl(fd_, function == SETRTS ? TIOCMBIS : TIOCMBIC, &bits);
                break;
            case SETXOFF:
                // Suspends this side's output, as a received XOFF would; no character is sent to
                // the far end.
                result = tcflow(fd_, TCOOFF);
                break;
            case SETXON:
                result = tcflow(fd_, TCOON);
                break;
            case RESETDEV:
                // Resets nothing: it only tells whether the port is open.
                return fd_ < 0 ? EBADF : 0;
            default:
                return EINVAL;
        }
        return result == 0 ? 0 : static_cast<uint32_t>(errno);
    }

    uint32_t modem_status(uint32_t& status) override {
        int lines = 0;
        // Without modem lines, as on a pty, this reports the error, whereas set_state tolerates
        // it.
        if (ioctl(fd_, TIOCMGET, &lines) != 0) {
            return static_cast<uint32_t>(errno);
        }
        status = 0;
        if ((lines & TIOCM_CTS) != 0)
            status |= MS_CTS_ON;
        if ((lines & TIOCM_DSR) != 0)
            status |= MS_DSR_ON;
        if ((lines & TIOCM_RNG) != 0)
            status |= MS_RING_ON;
        if ((lines & TIOCM_CAR) != 0)
            status |= MS_RLSD_ON;
        return 0;
    }

private:
    // Waits, bounded by the write time-outs, until queued output has left the port, so
    // that settings of a following open never change the framing of a byte in flight.
    void drain_locked() {
        int queued = 0;
        // If the queue cannot be queried there is nothing to wait on, so closing goes ahead at
        // once.
        if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
            return;
        }
        int64_t limit = write_time_limit(timeouts_, static_cast<uint32_t>(queued));
        if (limit < 0) {
            // No write time-out: allow twice the time the queue takes at this baud rate.
            const uint64_t baud = std::max<uint32_t>(dcb_.BaudRate, 50);
            // Ten bits per byte, doubled and in milliseconds, give the 20000: 960 bytes at 9600
            // baud take 1 s, so 2000 + 500 = 2500 ms are allowed. The floor of 50 baud rules out a
            // division by zero.
            limit = static_cast<int64_t>(static_cast<uint64_t>(queued) * 20000u / baud + 500);
        }
        const uint64_t deadline = now_ms() + static_cast<uint64_t>(limit);
        for (;;) {
            int lsr = 0;
            // A failed query counts as empty, so a device that vanishes meanwhile ends the wait
            // early.
            const bool queue_empty = ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0;
            // The UART's shift register, where the driver can tell.
            const bool shifter_empty =
                ioctl(fd_, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT) != 0;
            if ((queue_empty && shifter_empty) || now_ms() >= deadline) {
                return;
            }
            ::poll(nullptr, 0, 1);
        }
    }

    std::mutex mutex_;
    int fd_;
    // The settings found at open, then those last applied; get_state answers with them and
    // drain_locked takes the baud rate from them.
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    bool has_counters_ = false;
    // The totals at open or at the last clear_error, meaningful only when has_counters_ is true.
    serial_icounter_struct counts_{};
};

}  // namespace

// Returns the ready device with `error` 0, or nullptr with `error` set. The steps that can fail
// before the device exists close the descriptor themselves.
std::shared_ptr<CommDevice> open_termios_device(const std::string& path, uint32_t& error) {
    error = 0;
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves later waiting to poll.
    // O_NOCTTY stops the port from becoming the controlling terminal, and O_CLOEXEC keeps it out
    // of programs started later.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = static_cast<uint32_t>(errno);
        return nullptr;
    }
    if (!isatty(fd)) {
        ::close(fd);
        error = ENOTTY;
        return nullptr;
    }
    // Share mode 0: the lock holds against every other open, root's included.
    if (!ClaimPort(fd)) {
        // errno is read before close can change it. A lock held elsewhere shows as EWOULDBLOCK and
        // becomes EBUSY, the same code as for a terminal in exclusive mode.
        error = errno == EWOULDBLOCK ? EBUSY : static_cast<uint32_t>(errno);
        ::close(fd);
        return nullptr;
    }
    // From here the device owns the descriptor: if start() fails, dropping the pointer runs the
    // destructor, which releases the claim and closes it.
    auto device = std::make_shared<TermiosDevice>(fd);
    error = device->start();
    if (error != 0) {
        return nullptr;
    }
    return device;
}

}  // namespace platform
