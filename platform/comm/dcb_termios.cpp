/*
 * Translates serial line settings between the DCB and the kernel's termios2 in both directions and
 * carries them to and from an open descriptor. Applying follows a fixed order: read the current
 * settings, overwrite a copy with the translated DCB, set it, then read back to compare the baud
 * rate. Requests to the driver go through one replaceable call, so swapping it redirects reading
 * and applying alike.
 */
#include "dcb_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

#include "platform/comm_device.h"

namespace platform {

uint32_t dcb_to_termios(const DCB& dcb, termios2& tio) {
    if (const uint32_t error = line_settings_error(dcb)) {
        return error;
    }
    tcflag_t cflag = CREAD | CLOCAL | HUPCL | BOTHER;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // line_settings_error has already refused sizes outside 5 to 8, so the index stays within 0 to
    // 3: 8 data bits pick sizes[3], CS8.
    cflag |= sizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
        case ODDPARITY:
            cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            cflag |= PARENB;
            break;
        case MARKPARITY:
            // CMSPAR fixes the parity bit instead of computing it: always 1 with PARODD (mark),
            // always 0 without (space).
            cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // With 5 data bits the UART's second stop bit is one and a half long.
    if (dcb.StopBits != ONESTOPBIT) {
        cflag |= CSTOPB;
    }
    // CRTSCTS switches both directions at once, so either request turns on both, and
    // termios_to_dcb later reports both.
    if ((dcb.Flags & DCB_fOutxCtsFlow) != 0 || DcbRtsControl(dcb) == RTS_CONTROL_HANDSHAKE) {
        cflag |= CRTSCTS;
    }
    tcflag_t iflag = 0;
    if ((dcb.Flags & DCB_fParity) != 0) {
        iflag |= INPCK;
    }
    if ((dcb.Flags & DCB_fOutX) != 0) {
        iflag |= IXON;
    }
    if ((dcb.Flags & DCB_fInX) != 0) {
        iflag |= IXOFF;
    }
    tio.c_iflag = iflag;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = cflag;
    for (cc_t& c : tio.c_cc) {
        c = 0;
    }
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // With VMIN and VTIME both 0 a read never blocks: an idle line gives 0 bytes, which
    // TermiosDevice::read has to tell from a lost device.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // BOTHER makes the kernel take the rate from these two fields as a plain number, so rates
    // without a B constant can be asked for.
    tio.c_ispeed = dcb.BaudRate;
    tio.c_ospeed = dcb.BaudRate;
    return 0;
}

DCB termios_to_dcb(const termios2& tio) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = tio.c_ospeed;
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        default:
            dcb.ByteSize = 8;
            break;
    }
    if ((tio.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else if ((tio.c_cflag & CMSPAR) != 0) {
        dcb.Parity = (tio.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb.Parity = (tio.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    if ((tio.c_cflag & CSTOPB) == 0) {
        dcb.StopBits = ONESTOPBIT;
    } else {
        // CSTOPB does not tell 1.5 from 2 stop bits; the data bits decide, in line with the pairs
        // line_settings_error accepts.
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    }
    dcb.Flags = DCB_fBinary | DCB_fTXContinueOnXoff;
    if ((tio.c_iflag & INPCK) != 0) {
        dcb.Flags |= DCB_fParity;
    }
    if ((tio.c_iflag & IXON) != 0) {
        dcb.Flags |= DCB_fOutX;
    }
    if ((tio.c_iflag & IXOFF) != 0) {
        dcb.Flags |= DCB_fInX;
    }
    SetDcbDtrControl(dcb, DTR_CONTROL_ENABLE);
    if ((tio.c_cflag & CRTSCTS) != 0) {
        dcb.Flags |= DCB_fOutxCtsFlow;
        SetDcbRtsControl(dcb, RTS_CONTROL_HANDSHAKE);
    } else {
        SetDcbRtsControl(dcb, RTS_CONTROL_ENABLE);
    }
    dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    return dcb;
}

namespace {

LineSettingsCall& line_settings_call() {
    static LineSettingsCall call;
    return call;
}

int line_settings_ioctl(int fd, unsigned long request, termios2& tio) {
    const LineSettingsCall& call = line_settings_call();
    return call ? call(fd, request, tio) : ioctl(fd, request, &tio);
}

// Farther than 2 % from the asked rate: the far end no longer reads the bytes right.
bool rate_differs(uint32_t asked, uint32_t running) {
    const uint64_t difference = asked > running ? asked - running : running - asked;
    // Asked for 115200, a running 113000 passes (2200 * 50 = 110000) and 112000 does not (2800 *
    // 50 = 140000). The 64-bit type keeps the product from overflowing at high rates.
    return difference * 50u > asked;
}

}  // namespace

void set_line_settings_call(LineSettingsCall call) {
    line_settings_call() = std::move(call);
}

uint32_t read_line_settings(int fd, DCB& dcb) {
    termios2 tio{};
    if (line_settings_ioctl(fd, TCGETS2, tio) != 0) {
        return static_cast<uint32_t>(errno);
    }
    dcb = termios_to_dcb(tio);
    return 0;
}

uint32_t apply_line_settings(int fd, const DCB& dcb) {
    termios2 before{};
    if (line_settings_ioctl(fd, TCGETS2, before) != 0) {
        return static_cast<uint32_t>(errno);
    }
    // Working on a copy keeps the fields that dcb_to_termios does not write, and leaves `before`
    // intact for the way back.
    termios2 tio = before;
    if (const uint32_t error = dcb_to_termios(dcb, tio)) {
        return error;
    }
    if (line_settings_ioctl(fd, TCSETS2, tio) != 0) {
        return static_cast<uint32_t>(errno);
    }
    termios2 back{};
    // If the read-back itself fails, the comparison is skipped and the call still succeeds.
    if (line_settings_ioctl(fd, TCGETS2, back) == 0 && rate_differs(dcb.BaudRate, back.c_ospeed)) {
        line_settings_ioctl(fd, TCSETS2, before);
        return EINVAL;
    }
    return 0;
}

}  // namespace platform
