#include "virtual_clock.h"

#include "platform/tick_count.h"

namespace kit_test {

VirtualClock::~VirtualClock() {
    uninstall();
}

void VirtualClock::install() {
    platform::set_tick_source([this] { return static_cast<uint32_t>(now_.load()); });
    installed_ = true;
}

void VirtualClock::uninstall() {
    if (installed_) {
        platform::set_tick_source(nullptr);
        installed_ = false;
    }
}

}  // namespace kit_test
