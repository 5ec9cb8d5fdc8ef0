/*
 * Simulates a serial port in memory behind the platform's CommDevice interface. Tests feed input
 * stamped with virtual arrival times, set modem lines and plan failures, while the program's side
 * opens, reads and writes the same object. Instead of sleeping, read() and a blocked write() move
 * the shared VirtualClock forward to the next arrival or to the time limit. One recursive mutex
 * guards the state, and write() lets go of it before it calls the peer, which may feed an answer.
 * The device calls return 0 or an errno value, and injected() supplies the planned ones.
 */
#include "sim_serial_device.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "temp_folder.h"

#include "platform/comm_timeouts.h"

namespace kit_test {

using Lock = std::lock_guard<std::recursive_mutex>;

std::shared_ptr<SimSerialDevice> SimSerialDevice::attach(const std::string& com_name,
                                                         std::shared_ptr<VirtualClock> clock) {
    // Only an unset COMPORT_DIR is pointed at an empty folder; a directory already named, for
    // instance by PtyPort::comport_dir(), stays in force.
    if (std::getenv("COMPORT_DIR") == nullptr) {
        static const std::string empty_dir = MakeTempFolder("kit-no-ports");
        if (!empty_dir.empty()) {
            setenv("COMPORT_DIR", empty_dir.c_str(), 0);
            std::atexit([] { ::rmdir(empty_dir.c_str()); });
        }
    }
    // Only a clock made here is installed here. Passing one clock to several devices puts them on
    // the same timeline.
    if (!clock) {
        clock = std::make_shared<VirtualClock>();
        clock->install();
    }
    auto device = std::make_shared<SimSerialDevice>(std::move(clock));
    // detach() unregisters by this name.
    device->name_ = com_name;
    platform::register_comm_device(com_name, device);
    return device;
}

void SimSerialDevice::detach() {
    platform::unregister_comm_device(name_);
}

SimSerialDevice::SimSerialDevice(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {
    // A new device stands at 9600 baud, 8 data bits, no parity and one stop bit. DTR and RTS are
    // only asked for here; the lines follow when open() or set_state() applies them.
    dcb_.DCBlength = sizeof(DCB);
    dcb_.BaudRate = 9600;
    dcb_.ByteSize = 8;
    dcb_.Parity = NOPARITY;
    dcb_.StopBits = ONESTOPBIT;
    dcb_.Flags = DCB_fBinary | DCB_fTXContinueOnXoff;
    SetDcbDtrControl(dcb_, DTR_CONTROL_ENABLE);
    SetDcbRtsControl(dcb_, RTS_CONTROL_ENABLE);
    dcb_.XonChar = 0x11;
    dcb_.XoffChar = 0x13;
}

// ---- Test side ----

void SimSerialDevice::set_cts(bool on) {
    Lock lock(mutex_);
    cts_ = on;
}
void SimSerialDevice::set_dsr(bool on) {
    Lock lock(mutex_);
    dsr_ = on;
}
void SimSerialDevice::set_ri(bool on) {
    Lock lock(mutex_);
    ri_ = on;
}
void SimSerialDevice::set_dcd(bool on) {
    Lock lock(mutex_);
    dcd_ = on;
}
void SimSerialDevice::set_dtr_dsr_loopback(bool on) {
    Lock lock(mutex_);
    loopback_ = on;
}
bool SimSerialDevice::dtr() const {
    Lock lock(mutex_);
    return dtr_;
}
bool SimSerialDevice::rts() const {
    Lock lock(mutex_);
    return rts_;
}
bool SimSerialDevice::break_on() const {
    Lock lock(mutex_);
    return break_;
}

void SimSerialDevice::raise_errors(uint32_t ce_flags) {
    Lock lock(mutex_);
    // Flags add up until clear_error() reports and clears them.
    errors_ |= ce_flags;
}
void SimSerialDevice::set_holds(const COMSTAT& holds) {
    Lock lock(mutex_);
    holds_ = holds;
    // The queue counts are not the test's to set here: clear_error() fills them in from the input
    // queue and set_tx_queue().
    holds_.cbInQue = 0;
    holds_.cbOutQue = 0;
}
void SimSerialDevice::set_tx_queue(uint32_t max_size, uint32_t current) {
    Lock lock(mutex_);
    // These sizes are only reported, by clear_error() and get_properties(); write() does not check
    // against them.
    tx_max_ = max_size;
    tx_current_ = current;
}
void SimSerialDevice::set_tx_blocked(bool blocked) {
    Lock lock(mutex_);
    tx_blocked_ = blocked;
}

void SimSerialDevice::fail(CommCall call, uint32_t error, int times) {
    Lock lock(mutex_);
    // A new plan replaces an earlier one for the same call, including what was left of its count.
    failures_[call] = Failure{error, times};
}
void SimSerialDevice::clear_failures() {
    Lock lock(mutex_);
    failures_.clear();
}

void SimSerialDevice::feed(const std::vector<uint8_t>& bytes) {
    feed_after(0, bytes);
}
void SimSerialDevice::feed(const std::string& bytes) {
    feed(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
void SimSerialDevice::feed_after(uint64_t delay_ms, const std::vector<uint8_t>& bytes) {
    enqueue(delay_ms, bytes, false);
}
void SimSerialDevice::feed_bad_parity(const std::vector<uint8_t>& bytes) {
    enqueue(0, bytes, true);
}
void SimSerialDevice::enqueue(uint64_t delay_ms, const std::vector<uint8_t>& bytes,
                              bool bad_parity) {
    Lock lock(mutex_);
    // The delay counts from the virtual time of this call: with the clock at 100, a delay of 20
    // stamps every byte 120 and puts them between arrivals at 110 and 130.
    const uint64_t at = clock_->now() + delay_ms;
    // Keep the queue ordered by arrival; equal times keep the order they were fed in.
    auto position = std::upper_bound(input_.begin(), input_.end(), at,
                                     [](uint64_t t, const Arrival& a) { return t < a.at_ms; });
    std::vector<Arrival> arrivals;
    arrivals.reserve(bytes.size());
    for (uint8_t b : bytes) {
        arrivals.push_back(Arrival{at, b, bad_parity});
    }
    input_.insert(position, arrivals.begin(), arrivals.end());
}
size_t SimSerialDevice::pending_input() const {
    Lock lock(mutex_);
    return arrived_locked();
}
void SimSerialDevice::set_peer(Peer peer) {
    Lock lock(mutex_);
    peer_ = std::move(peer);
}
std::vector<WrittenByte> SimSerialDevice::written() const {
    Lock lock(mutex_);
    return written_;
}
std::vector<uint8_t> SimSerialDevice::written_bytes() const {
    Lock lock(mutex_);
    std::vector<uint8_t> bytes;
    bytes.reserve(written_.size());
    for (const WrittenByte& w : written_) {
        bytes.push_back(w.value);
    }
    return bytes;
}
void SimSerialDevice::clear_written() {
    Lock lock(mutex_);
    written_.clear();
}

bool SimSerialDevice::is_open() const {
    Lock lock(mutex_);
    return open_;
}
int SimSerialDevice::open_count() const {
    Lock lock(mutex_);
    return open_count_;
}
DCB SimSerialDevice::state() const {
    Lock lock(mutex_);
    return dcb_;
}
COMMTIMEOUTS SimSerialDevice::timeouts() const {
    Lock lock(mutex_);
    return timeouts_;
}
uint32_t SimSerialDevice::last_purge() const {
    Lock lock(mutex_);
    return last_purge_;
}

// ---- Internals ----

void SimSerialDevice::unplug() {
    Lock lock(mutex_);
    gone_ = true;
}

uint32_t SimSerialDevice::injected(CommCall call) {
    // Being unplugged comes before any planned failure and does not use it up. Closing is let
    // through, so that a program can still give up its handle.
    if (gone_ && call != CommCall::CloseHandle) {
        return call == CommCall::CreateFile ? ENOENT : EIO;
    }
    const auto found = failures_.find(call);
    if (found == failures_.end()) {
        return 0;
    }
    const uint32_t error = found->second.error;
    // With times 2 the first call leaves 1 and the second reaches 0 and removes the plan, so the
    // third succeeds. kAlways is never counted down and lasts until clear_failures() or a new
    // plan.
    if (found->second.times != kAlways && --found->second.times <= 0) {
        failures_.erase(found);
    }
    return error;
}

size_t SimSerialDevice::arrived_locked() const {
    const uint64_t now = clock_->now();
    size_t n = 0;
    // The queue is ordered by arrival, so counting can stop at the first byte still to come. The
    // caller holds the mutex.
    while (n < input_.size() && input_[n].at_ms <= now) {
        ++n;
    }
    return n;
}

void SimSerialDevice::apply_output_lines_locked() {
    // Only the DISABLE setting drops a line; the handshake settings count as raised.
    dtr_ = DcbDtrControl(dcb_) != DTR_CONTROL_DISABLE;
    rts_ = DcbRtsControl(dcb_) != RTS_CONTROL_DISABLE;
}

// ---- platform::CommDevice ----

uint32_t SimSerialDevice::open() {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::CreateFile)) {
        return error;
    }
    // One opener at a time. A refused open does not add to open_count_.
    if (open_) {
        return EBUSY;
    }
    open_ = true;
    ++open_count_;
    apply_output_lines_locked();
    return 0;
}

uint32_t SimSerialDevice::close() {
    Lock lock(mutex_);
    // A planned failure leaves the port open with its lines as they were.
    if (const uint32_t error = injected(CommCall::CloseHandle)) {
        return error;
    }
    open_ = false;
    // Closing a port drops its output lines.
    dtr_ = rts_ = break_ = false;
    return 0;
}

uint32_t SimSerialDevice::get_state(DCB& dcb) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::GetCommState)) {
        return error;
    }
    dcb = dcb_;
    return 0;
}

uint32_t SimSerialDevice::set_state(const DCB& dcb) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::SetCommState)) {
        return error;
    }
    // Checked before anything is stored, so refused settings leave the old ones and the output
    // lines in place.
    if (const uint32_t error = platform::line_settings_error(dcb)) {
        return error;
    }
    dcb_ = dcb;
    // The lines are taken afresh from the DCB, which overrides an earlier SETDTR or CLRRTS from
    // escape().
    apply_output_lines_locked();
    return 0;
}

uint32_t SimSerialDevice::get_timeouts(COMMTIMEOUTS& timeouts) {
    Lock lock(mutex_);
    // No failure can be planned for this call, and it answers even after unplug().
    timeouts = timeouts_;
    return 0;
}

uint32_t SimSerialDevice::set_timeouts(const COMMTIMEOUTS& timeouts) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::SetCommTimeouts)) {
        return error;
    }
    timeouts_ = timeouts;
    return 0;
}

uint32_t SimSerialDevice::purge(uint32_t flags) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::PurgeComm)) {
        return error;
    }
    last_purge_ = flags;
    // Drops only what has arrived: with the clock at 10 and bytes stamped 5, 10 and 20, the last
    // one still comes. Other flags are just recorded in last_purge_.
    if ((flags & PURGE_RXCLEAR) != 0) {
        input_.erase(input_.begin(), input_.begin() + static_cast<long>(arrived_locked()));
    }
    return 0;
}

uint32_t SimSerialDevice::read(void* buffer, uint32_t count, uint32_t& got) {
    Lock lock(mutex_);
    got = 0;
    // The time limits count from the virtual time at which the call began.
    const platform::ReadTimer timer(timeouts_, count, clock_->now());
    // The delay passes on the virtual clock before injected() reports EIO below.
    if (gone_) {
        clock_->advance(platform::gone_device_delay(timer, count, clock_->now()));
    }
    if (const uint32_t error = injected(CommCall::ReadFile)) {
        return error;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t last_byte = 0;
    // Each round takes an arrived byte, jumps the clock to the next arrival or ends the read. With
    // the clock at 0, bytes stamped 0 and 30 and 50 ms remaining, the first is taken, the clock is
    // set to 30 and the second follows.
    while (got < count) {
        if (!input_.empty() && input_.front().at_ms <= clock_->now()) {
            // The error is raised only if the DCB has parity checking on and a parity chosen; the
            // byte is delivered either way.
            if (input_.front().bad_parity && (dcb_.Flags & DCB_fParity) != 0 &&
                dcb_.Parity != NOPARITY) {
                errors_ |= CE_RXPARITY;
            }
            out[got++] = input_.front().value;
            // This is the time the byte arrived, not the time it was read, so the timer measures
            // gaps as they were on the line.
            last_byte = std::max(input_.front().at_ms, last_byte);
            input_.pop_front();
            continue;
        }
        const int64_t remaining = timer.remaining(clock_->now(), got, last_byte);
        if (remaining == 0) {
            break;
        }
        // A byte due exactly at the limit still counts as in time.
        if (!input_.empty() &&
            (remaining == platform::ReadTimer::kForever ||
             input_.front().at_ms <= clock_->now() + static_cast<uint64_t>(remaining))) {
            clock_->set(input_.front().at_ms);
            continue;
        }
        if (remaining == platform::ReadTimer::kForever) {
            // Nothing will ever come: a real port would block for good.
            return EDEADLK;
        }
        // Any next byte is due after the limit, so the rest of the wait passes and the read
        // succeeds with fewer bytes than asked, perhaps none.
        clock_->advance(static_cast<uint64_t>(remaining));
        break;
    }
    return 0;
}

uint32_t SimSerialDevice::write(const void* buffer, uint32_t count, uint32_t& written) {
    std::vector<uint8_t> bytes;
    Peer peer;
    {
        Lock lock(mutex_);
        written = 0;
        if (const uint32_t error = injected(CommCall::WriteFile)) {
            return error;
        }
        if (tx_blocked_) {
            // A blocked write that runs out of time returns success with written at 0; without a
            // limit it would never end, hence EDEADLK.
            const int64_t limit = platform::write_time_limit(timeouts_, count);
            if (limit == platform::ReadTimer::kForever) {
                return EDEADLK;
            }
            clock_->advance(static_cast<uint64_t>(limit));
            return 0;
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        bytes.assign(in, in + count);
        for (uint8_t b : bytes) {
            // Each byte keeps the line settings in force when it was written, so a later
            // set_state() does not alter the record. All bytes of one write carry the same time.
            written_.push_back(WrittenByte{b, dcb_.BaudRate, dcb_.ByteSize, dcb_.Parity,
                                           dcb_.StopBits, clock_->now()});
        }
        written = count;
        // Copied so that the call below works without the lock, even if set_peer() replaces the
        // peer meanwhile.
        peer = peer_;
    }
    // The write is on record before the peer answers it.
    if (peer) {
        peer(*this, bytes);
    }
    return 0;
}

uint32_t SimSerialDevice::clear_error(uint32_t& errors, COMSTAT& stat) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::ClearCommError)) {
        return error;
    }
    errors = errors_;
    // Reporting clears the flags, so each raised error is seen once. A planned failure returns
    // earlier and keeps them.
    errors_ = 0;
    stat = holds_;
    // Bytes fed with a delay are not counted until the clock reaches them.
    stat.cbInQue = static_cast<DWORD>(arrived_locked());
    stat.cbOutQue = tx_current_;
    return 0;
}

uint32_t SimSerialDevice::get_properties(COMMPROP& properties) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::GetCommProperties)) {
        return error;
    }
    properties = COMMPROP{};
    properties.wPacketLength = sizeof(COMMPROP);
    properties.dwServiceMask = SP_SERIALCOMM;
    properties.dwMaxTxQueue = tx_max_;
    properties.dwCurrentTxQueue = tx_current_;
    // A reported size only: feeding more than this is not refused.
    properties.dwMaxRxQueue = 4096;
    properties.dwCurrentRxQueue = static_cast<DWORD>(arrived_locked());
    properties.dwMaxBaud = BAUD_USER;
    properties.dwProvSubType = PST_RS232;
    return 0;
}

uint32_t SimSerialDevice::escape(uint32_t function) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::EscapeCommFunction)) {
        return error;
    }
    // A line set here holds until the next escape(), set_state(), open() or close() that changes
    // it.
    switch (function) {
        case SETBREAK:
            break_ = true;
            return 0;
        case CLRBREAK:
            break_ = false;
            return 0;
        case SETDTR:
            dtr_ = true;
            return 0;
        case CLRDTR:
            dtr_ = false;
            return 0;
        case SETRTS:
            rts_ = true;
            return 0;
        case CLRRTS:
            rts_ = false;
            return 0;
        // Accepted without any effect on the simulated device.
        case SETXOFF:
        case SETXON:
        case RESETDEV:
            return 0;
        default:
            return EINVAL;
    }
}

uint32_t SimSerialDevice::modem_status(uint32_t& status) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::GetCommModemStatus)) {
        return error;
    }
    // With the loopback on, DSR follows the device's own DTR; the value from set_dsr() is kept and
    // shows again once the loopback is off.
    const bool dsr = loopback_ ? dtr_ : dsr_;
    status = (cts_ ? MS_CTS_ON : 0) | (dsr ? MS_DSR_ON : 0) | (ri_ ? MS_RING_ON : 0) |
             (dcd_ ? MS_RLSD_ON : 0);
    return 0;
}

uint32_t SimSerialDevice::get_config(COMMCONFIG& config) {
    Lock lock(mutex_);
    if (const uint32_t error = injected(CommCall::GetCommConfig)) {
        return error;
    }
    // The lock stays held during the base class's work. As the mutex is recursive, that work may
    // call back into locked methods such as get_state().
    return CommDevice::get_config(config);
}

uint32_t SimSerialDevice::set_config(const COMMCONFIG& config) {
    Lock lock(mutex_);
    // A planned failure returns before the base class is reached, so the settings stay as they
    // were.
    if (const uint32_t error = injected(CommCall::SetCommConfig)) {
        return error;
    }
    return CommDevice::set_config(config);
}

}  // namespace kit_test
