// The device behind a port handle. Two kinds exist: the termios device that CreateFileA
// opens for a Linux path, and devices that tests register in-process under a COM name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm_api.h"

namespace platform {

// Every operation returns 0 on success or an errno code, which the calling Windows-style
// function hands to SetLastError.
class CommDevice {
public:
    virtual ~CommDevice() = default;

    // Called by CreateFileA for an in-process device; a device already open may refuse
    // (EBUSY), as the exclusive open of a real port does.
    virtual uint32_t open() { return 0; }
    // Lets queued output drain (bounded by the write time-outs), then closes.
    virtual uint32_t close() = 0;

    virtual uint32_t get_state(DCB& dcb) = 0;
    virtual uint32_t set_state(const DCB& dcb) = 0;
    virtual uint32_t get_timeouts(COMMTIMEOUTS& timeouts) = 0;
    virtual uint32_t set_timeouts(const COMMTIMEOUTS& timeouts) = 0;
    virtual uint32_t purge(uint32_t flags) = 0;
    // Both keep the COMMTIMEOUTS semantics. A time-out is not an error: the call succeeds
    // with fewer bytes.
    virtual uint32_t read(void* buffer, uint32_t count, uint32_t& got) = 0;
    virtual uint32_t write(const void* buffer, uint32_t count, uint32_t& written) = 0;
    virtual uint32_t clear_error(uint32_t& errors, COMSTAT& stat) = 0;
    virtual uint32_t get_properties(COMMPROP& properties) = 0;
    virtual uint32_t escape(uint32_t function) = 0;
    virtual uint32_t modem_status(uint32_t& status) = 0;
    // By default the configuration is the DCB and nothing more.
    virtual uint32_t get_config(COMMCONFIG& config);
    virtual uint32_t set_config(const COMMCONFIG& config);
};

// Makes CreateFileA("\\.\COM3") reach `device` instead of any Linux device. Names compare
// without regard to case. Registering a name again replaces the earlier device.
void register_comm_device(const std::string& com_name, std::shared_ptr<CommDevice> device);
void unregister_comm_device(const std::string& com_name);

// 0 when a 16550-style port can take these line settings, else EINVAL: data bits 5 to 8,
// one of the five parities, 1.5 stop bits only with 5 data bits, 2 only with 6 to 8, and a
// baud rate above 0.
uint32_t line_settings_error(const DCB& dcb);

}  // namespace platform
