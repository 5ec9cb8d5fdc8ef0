#include <cerrno>

#include "platform/comm_device.h"

namespace platform {

uint32_t line_settings_error(const DCB& dcb) {
    if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS) {
        return EINVAL;
    }
    // A 16550 gives 1.5 stop bits only with 5 data bits, and 2 only with 6 to 8.
    if (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) {
        return EINVAL;
    }
    if (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5) {
        return EINVAL;
    }
    return 0;
}

}  // namespace platform
