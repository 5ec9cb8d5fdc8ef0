// A COM port backed by a pseudo-terminal: COMn is mapped to the pty's slave through a link
// in COMPORT_DIR (a private directory per test process), and the test holds the master.
// The fixture keeps the slave open too, so the pty survives the port being closed and
// re-opened, and it sets the slave raw so nothing is echoed before the port is configured.
// A pty keeps baud rate and stop bits but always frames 8 data bits without parity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit_test {

// The slave's line settings as the kernel holds them.
struct PtyLineSettings {
    uint32_t baud;
    int data_bits;
    bool two_stop_bits;
    bool parity;
};

class PtyPort {
public:
    explicit PtyPort(unsigned com_number = 1);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // The directory that COMPORT_DIR names for this process (created on first use).
    static const std::string& comport_dir();

    unsigned com_number() const { return com_number_; }
    const std::string& slave_path() const { return slave_path_; }
    const std::string& link_path() const { return link_path_; }
    int master_fd() const { return master_; }
    // The fixture's own raw, blocking descriptor of the slave (for comparisons with plain
    // reads; do not read from it while the port is being read).
    int slave_fd() const { return slave_; }

    // Sends bytes to the port (as the peer on the line).
    void send(const std::vector<uint8_t>& bytes);
    void send(const std::string& bytes);
    // What the port wrote, as far as it arrives within `timeout_ms`: stops at `count`
    // bytes or when the time is up.
    std::vector<uint8_t> receive(size_t count, int timeout_ms);

    PtyLineSettings line_settings() const;
    // Closes the master: the port sees the line hang up.
    void hang_up();

private:
    unsigned com_number_;
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
    std::string link_path_;
};

}  // namespace kit_test
