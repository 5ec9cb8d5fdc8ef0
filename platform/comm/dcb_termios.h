// DCB <-> termios2. Kept apart because <asm/termbits.h>, which termios2 needs, cannot share
// a file with glibc's <termios.h>; callers outside see only the DCB and a descriptor.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/comm_api.h"

struct termios2;

namespace platform {

// Sets `tio` to raw mode with the line settings of `dcb`. Returns EINVAL, leaving `tio`
// unchanged, for settings a 16550 refuses.
uint32_t dcb_to_termios(const DCB& dcb, termios2& tio);
// The DCB that describes `tio`; DTR and RTS control read as enabled.
DCB termios_to_dcb(const termios2& tio);

// The same over a descriptor (TCGETS2 / TCSETS2); 0 or an errno code. A driver may run a
// baud rate other than the one asked for and still report success (Linux's serial core puts
// the previous rate or its nearest limit in place of one the UART cannot make): a rate that the
// device reads back more than 2 % away from the asked one fails with EINVAL, and the device
// goes back to the settings it had.
uint32_t read_line_settings(int fd, DCB& dcb);
uint32_t apply_line_settings(int fd, const DCB& dcb);

// The call through which TCGETS2 and TCSETS2 reach the driver: ioctl by default. A test puts a
// driver of its own in between (one that substitutes rates, say); an empty function restores
// the ioctl. Returns 0 or -1 with errno set, as ioctl does.
using LineSettingsCall = std::function<int(int fd, unsigned long request, termios2& tio)>;
void set_line_settings_call(LineSettingsCall call);

}  // namespace platform
