#pragma once

#include <cstdint>
#include <vector>

#include "tapwright/bit_bytes.h"
#include "tapwright/macro_index.h"
#include "tapwright/name_store.h"
#include "tapwright/tap_state.h"

class MACRO;

// A caller's record for load_macros; a table ends with a null macroName.
struct MACRO_BINDING {
    uint32_t tag;
    const char* macroName;
    MACRO* boundMacro;
};

// The engine's one controller: the loaded macros, the tracked TAP state and the parallel-port
// cable with its padding for the other devices of the chain.
class CONTROLER {
public:
    static CONTROLER* instance();
    ~CONTROLER();
    CONTROLER(const CONTROLER&) = delete;
    CONTROLER& operator=(const CONTROLER&) = delete;

    // Further devices in the chain, shifted before or after the target's bits.
    void add_device_before(const int32_t irLength);
    void add_device_after(const int32_t irLength);

    int load(const char* path);
    int load_macros(const char* path, MACRO_BINDING* table);
    MACRO* find_macro(const char* name) const;
    MACRO* get_macro(const unsigned& index) const;
    void run_macro(MACRO* ptMacro, const BIT_BYTES& inputBits, BIT_BYTES& outputBits);

    // Tracker: advances the tracked state by one clock with this TMS level (1 is high).
    void update_tap_state(const uint8_t& tms);

    // Cable: levels are 0 or 1; the returned TDO level is 0 or 1.
    uint8_t clock_bit(const uint8_t& aux, const uint8_t& tms, const uint8_t& tdi, bool capture);
    uint8_t clock_loopback(const uint8_t& aux, const uint8_t& tms);
    bool read_tdo();
    void shift_padding(uint32_t n);
    void shift_padding_exit(uint32_t n);

protected:
    CONTROLER();
    void destroy_macros();

private:
    std::vector<MACRO*> _macros;
    int32_t _tmsHighCount;
    TAP_STATE _tapState;
    uint32_t _irPost;
    uint32_t _drPost;
    uint32_t _irPre;
    uint32_t _drPre;
    // The first of _macros under each name: restarted by every load, which fills it as far as
    // its calls looked names up; the first look-up after the load indexes the rest.
    mutable MACRO_INDEX _byName;
    // The names of _macros, released with them: a host that loads again and again holds the
    // names of one load only.
    NAME_STORE _names;

public:
    const TAP_STATE& tapState;
};
