// A serial port simulated in-process and registered under a COM name, so that the serial
// library talks to it through CreateFileA like to a real port. The test sets the modem
// lines, error flags and queue sizes, feeds input, answers writes through a peer callback,
// makes chosen calls fail, and reads back every written byte with the line settings it was
// framed with. Waits run on a virtual clock: a read that would wait advances the clock by
// the time it would have waited, so 30-second time-outs pass instantly.
//
// Single-threaded by design: feed input before a read, from the peer callback, or
// scheduled with feed_after().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/comm_device.h"
#include "virtual_clock.h"

namespace kit_test {

// The calls whose failure a test can inject.
enum class CommCall {
    CreateFile,
    CloseHandle,
    GetCommState,
    SetCommState,
    SetCommTimeouts,
    PurgeComm,
    ReadFile,
    WriteFile,
    ClearCommError,
    GetCommProperties,
    EscapeCommFunction,
    GetCommModemStatus,
    GetCommConfig,
    SetCommConfig,
};

// One byte as it went onto the line.
struct WrittenByte {
    uint8_t value;
    uint32_t baud;
    uint8_t data_bits;
    uint8_t parity;     // DCB.Parity: NOPARITY .. SPACEPARITY
    uint8_t stop_bits;  // DCB.StopBits: ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    uint64_t time_ms;   // virtual time of the write
};

class SimSerialDevice : public platform::CommDevice {
public:
    // Called after every successful write with the bytes written, so a peer can answer
    // (feed) at once.
    using Peer = std::function<void(SimSerialDevice& device, const std::vector<uint8_t>& bytes)>;
    static constexpr int kAlways = -1;

    // Creates a device and registers it under `com_name` ("COM3"). Without a clock it makes
    // its own and installs it for GetTickCount. When COMPORT_DIR is unset it points it at an
    // empty private directory, so that opening a port nobody registered fails instead of
    // reaching a real /dev/ttyS device.
    static std::shared_ptr<SimSerialDevice> attach(const std::string& com_name,
                                                   std::shared_ptr<VirtualClock> clock = nullptr);
    // Removes the registration; open handles keep the device alive until closed.
    void detach();

    explicit SimSerialDevice(std::shared_ptr<VirtualClock> clock);
    VirtualClock& clock() { return *clock_; }

    // ---- Lines ----
    void set_cts(bool on);
    void set_dsr(bool on);
    void set_ri(bool on);
    void set_dcd(bool on);
    // DSR follows DTR while on (a loop-back plug).
    void set_dtr_dsr_loopback(bool on);
    bool dtr() const;
    bool rts() const;
    bool break_on() const;

    // ---- Errors, holds, queues ----
    // Adds CE_* flags that the next ClearCommError reports and clears.
    void raise_errors(uint32_t ce_flags);
    // Hold flags (fCtsHold .. fTxim) that ClearCommError reports until changed.
    void set_holds(const COMSTAT& holds);
    // What GetCommProperties reports as the transmit queue's size and fill.
    void set_tx_queue(uint32_t max_size, uint32_t current);
    // While blocked, writes accept nothing and end by their write time-out.
    void set_tx_blocked(bool blocked);

    // ---- Failures ----
    // The next `times` calls of `call` (or all, kAlways) fail with errno code `error`.
    void fail(CommCall call, uint32_t error, int times = kAlways);
    void clear_failures();
    // The device goes away (a USB adapter unplugged) for good: every later call fails with EIO
    // but the close, and an open fails with ENOENT. A one-byte read first waits out, on the
    // virtual clock, the time silence would take; a block read fails at once: as the real port.
    void unplug();

    // ---- Data ----
    void feed(const std::vector<uint8_t>& bytes);
    void feed(const std::string& bytes);
    // Bytes that arrive `delay_ms` after the current virtual time.
    void feed_after(uint64_t delay_ms, const std::vector<uint8_t>& bytes);
    // Bytes whose parity bit is wrong for the parity in force: delivered all the same, and
    // reported as CE_RXPARITY when the DCB asks for parity checking (fParity).
    void feed_bad_parity(const std::vector<uint8_t>& bytes);
    size_t pending_input() const;  // bytes arrived and not yet read
    void set_peer(Peer peer);
    std::vector<WrittenByte> written() const;
    std::vector<uint8_t> written_bytes() const;
    void clear_written();

    // ---- What the library did ----
    bool is_open() const;
    int open_count() const;  // successful opens so far
    DCB state() const;       // the line settings in force
    COMMTIMEOUTS timeouts() const;
    uint32_t last_purge() const;  // flags of the last PurgeComm, 0 if none

    // ---- platform::CommDevice ----
    uint32_t open() override;
    uint32_t close() override;
    uint32_t get_state(DCB& dcb) override;
    uint32_t set_state(const DCB& dcb) override;
    uint32_t get_timeouts(COMMTIMEOUTS& timeouts) override;
    uint32_t set_timeouts(const COMMTIMEOUTS& timeouts) override;
    uint32_t purge(uint32_t flags) override;
    uint32_t read(void* buffer, uint32_t count, uint32_t& got) override;
    uint32_t write(const void* buffer, uint32_t count, uint32_t& written) override;
    uint32_t clear_error(uint32_t& errors, COMSTAT& stat) override;
    uint32_t get_properties(COMMPROP& properties) override;
    uint32_t escape(uint32_t function) override;
    uint32_t modem_status(uint32_t& status) override;
    uint32_t get_config(COMMCONFIG& config) override;
    uint32_t set_config(const COMMCONFIG& config) override;

private:
    struct Arrival {
        uint64_t at_ms;
        uint8_t value;
        bool bad_parity;
    };
    void enqueue(uint64_t delay_ms, const std::vector<uint8_t>& bytes, bool bad_parity);
    uint32_t injected(CommCall call);  // the error to fail with, 0 for none
    size_t arrived_locked() const;
    void apply_output_lines_locked();

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<VirtualClock> clock_;
    std::string name_;
    bool open_ = false;
    int open_count_ = 0;
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    bool cts_ = false, dsr_ = false, ri_ = false, dcd_ = false;
    bool loopback_ = false, dtr_ = false, rts_ = false, break_ = false;
    uint32_t errors_ = 0;
    COMSTAT holds_{};
    uint32_t tx_max_ = 4096, tx_current_ = 0;
    bool tx_blocked_ = false;
    uint32_t last_purge_ = 0;
    struct Failure {
        uint32_t error;
        int times;
    };
    std::map<CommCall, Failure> failures_;
    bool gone_ = false;
    std::deque<Arrival> input_;  // ordered by arrival time
    std::vector<WrittenByte> written_;
    Peer peer_;
};

}  // namespace kit_test
