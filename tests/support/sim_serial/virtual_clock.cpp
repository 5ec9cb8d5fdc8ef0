#include "virtual_clock.h"

#include "platform/tick_count.h"

namespace kit_test {

namespace {

// The clock GetTickCount reads now, so that uninstalling an older clock leaves a newer one.
std::atomic<VirtualClock*> current{nullptr};

}  // namespace

VirtualClock::~VirtualClock() {
    uninstall();
}

void VirtualClock::install() {
    platform::set_tick_source([this] { return static_cast<uint32_t>(now_.load()); });
    current = this;
    installed_ = true;
}

void VirtualClock::uninstall() {
    VirtualClock* self = this;
    if (installed_ && current.compare_exchange_strong(self, nullptr)) {
        platform::set_tick_source(nullptr);
    }
    installed_ = false;
}

}  // namespace kit_test
