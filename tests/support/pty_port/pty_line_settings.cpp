// termios2 cannot share a file with <termios.h>: reading the slave's baud rate lives here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "pty_port.h"

namespace kit_test {

// Reads the slave's settings back from the kernel through TCGETS2, whose c_ospeed holds the baud
// rate as a plain number, and translates the control flags into PtyLineSettings. A failed ioctl
// throws with the errno text.
PtyLineSettings PtyPort::line_settings() const {
    termios2 tio{};
    if (ioctl(slave_, TCGETS2, &tio) != 0) {
        throw std::runtime_error(std::string("pty_port: TCGETS2: ") + std::strerror(errno));
    }
    PtyLineSettings settings{};
    settings.baud = tio.c_ospeed;
    // The size is a field of several bits, so it is masked and compared whole; CS8 takes the
    // default.
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.data_bits = 5;
            break;
        case CS6:
            settings.data_bits = 6;
            break;
        case CS7:
            settings.data_bits = 7;
            break;
        default:
            settings.data_bits = 8;
            break;
    }
    settings.two_stop_bits = (tio.c_cflag & CSTOPB) != 0;
    settings.parity = (tio.c_cflag & PARENB) != 0;
    return settings;
}

}  // namespace kit_test
