// termios2 cannot share a file with <termios.h>: the substituting driver lives here.
#include "substituted_rates.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <utility>

#include "dcb_termios.h"

namespace kit_test {

// Puts a function between the platform layer and the device's ioctl. For TCSETS2 it reads the
// running rate, lets the rule choose, and applies a copy with the chosen rate, so the caller's
// termios2 keeps the rate it asked for. Other requests pass through unchanged.
SubstitutedRates::SubstitutedRates(Rule rule) {
    platform::set_line_settings_call(
        [rule = std::move(rule)](int fd, unsigned long request, termios2& tio) {
            if (request == TCSETS2) {
                termios2 now{};
                if (ioctl(fd, TCGETS2, &now) != 0) {
                    return -1;
                }
                termios2 made = tio;
                made.c_ospeed = made.c_ispeed = rule(tio.c_ospeed, now.c_ospeed);
                return ioctl(fd, TCSETS2, &made);
            }
            return ioctl(fd, request, &tio);
        });
}

SubstitutedRates::~SubstitutedRates() {
    platform::set_line_settings_call(nullptr);
}

}  // namespace kit_test
