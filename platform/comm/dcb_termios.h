// DCB <-> termios2. Kept apart because <asm/termbits.h>, which termios2 needs, cannot share
// a file with glibc's <termios.h>; callers outside see only the DCB and a descriptor.
#pragma once

#include <cstdint>

#include "platform/comm_api.h"

struct termios2;

namespace platform {

// Sets `tio` to raw mode with the line settings of `dcb`. Returns EINVAL, leaving `tio`
// unchanged, for settings a 16550 refuses.
uint32_t dcb_to_termios(const DCB& dcb, termios2& tio);
// The DCB that describes `tio`; DTR and RTS control read as enabled.
DCB termios_to_dcb(const termios2& tio);

// The same over a descriptor (TCGETS2 / TCSETS2); 0 or an errno code.
uint32_t read_line_settings(int fd, DCB& dcb);
uint32_t apply_line_settings(int fd, const DCB& dcb);

}  // namespace platform
