// Plays a serial driver that cannot make every baud rate, in front of a real descriptor: while
// the object lives, each line setting that the platform layer applies passes through `rule`,
// which says what rate the driver really runs (Linux's serial core puts the previous rate or
// its nearest limit in place of one the UART cannot make, and still reports success). The
// settings then reach the device with that rate, so it reads back as the device runs it.
#pragma once

#include <cstdint>
#include <functional>

namespace kit_test {

class SubstitutedRates {
public:
    // `rule` gets the asked rate and the rate the device runs now, and gives the rate it will run.
    using Rule = std::function<uint32_t(uint32_t asked, uint32_t running)>;
    explicit SubstitutedRates(Rule rule);
    ~SubstitutedRates();
    SubstitutedRates(const SubstitutedRates&) = delete;
    SubstitutedRates& operator=(const SubstitutedRates&) = delete;
};

}  // namespace kit_test
