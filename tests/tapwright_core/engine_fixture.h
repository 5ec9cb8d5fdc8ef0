#pragma once

#include <gtest/gtest.h>

#include <cctype>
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

inline void add_words(PRIMITIVE& primitive, const std::vector<const char*>& words) {
    for (const char* word : words) {
        primitive.add_vector(vector_from_word(word));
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
