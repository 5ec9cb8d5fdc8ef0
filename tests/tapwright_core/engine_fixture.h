#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "jtag_sim.h"
#include "tapwright/controler.h"
#include "tapwright/macro.h"

// A controller of its own for each test; the engine's singleton would carry state across tests.
class TEST_CONTROLER : public CONTROLER {
public:
    TEST_CONTROLER() = default;
};

// Clock steps written out field by field. The engine tests build their own steps rather than
// decode vector words, so that a fault of the decoder cannot give a test and the engine the same
// wrong steps.
namespace step {

enum Level : unsigned { TDI = 1, TMS = 2, AUX = 4, CAPTURE = 8 };

inline VECTOR make(TDI_SOURCE source, unsigned levels) {
    VECTOR vector{};
    vector.aux = (levels & AUX) != 0;
    vector.tms = (levels & TMS) != 0;
    vector.tdi = (levels & TDI) != 0;
    vector.tdiSource = source;
    vector.capture = (levels & CAPTURE) != 0;
    return vector;
}

// TDI from the step's own level.
inline VECTOR constant(unsigned levels) {
    return make(TDI_CONSTANT, levels);
}
// TDI from the next input bit.
inline VECTOR input(unsigned levels) {
    return make(TDI_INPUT, levels);
}
// TDI from the TDO level sampled in the same clock.
inline VECTOR loopback(unsigned levels) {
    return make(TDI_LOOPBACK, levels);
}

// Constant steps with TDI and the auxiliary line high, one per character of tms ('1' for TMS
// high): the walks between TAP states.
inline std::vector<VECTOR> clocks(const std::string& tms) {
    std::vector<VECTOR> steps;
    for (char level : tms) {
        steps.push_back(constant(level == '1' ? TDI | TMS | AUX : TDI | AUX));
    }
    return steps;
}

inline std::vector<VECTOR> repeated(std::size_t count, const VECTOR& vector) {
    return std::vector<VECTOR>(count, vector);
}

}  // namespace step

inline void add_vectors(PRIMITIVE& primitive, const std::vector<VECTOR>& vectors) {
    for (const VECTOR& vector : vectors) {
        primitive.add_vector(vector);
    }
}

// Clocks the TMS levels of levels ('1' high, anything else low) with TDI high and no capture.
inline void clock_tms(CONTROLER& controler, const std::string& levels) {
    for (char level : levels) {
        controler.clock_bit(1, level == '1' ? 1 : 0, 1, false);
    }
}

// The values written to the data register, in order.
inline std::vector<int> data_writes() {
    std::vector<int> values;
    for (const jtag_sim::Access& access : jtag_sim::accesses()) {
        if (access.write && access.address == 0x378) {
            values.push_back(access.value);
        }
    }
    return values;
}

// One bit byte per character of text ('1' gives 1, anything else 0).
inline BIT_BYTES bits(const std::string& text) {
    BIT_BYTES result;
    for (char c : text) {
        result.push_back(c == '1' ? 1 : 0);
    }
    return result;
}

// A test name from a case's description.
template <typename CASE>
std::string case_name(const ::testing::TestParamInfo<CASE>& info) {
    std::string name = info.param.what;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}
