/*
 * Sets up and tears down the controller, and totals the bits of the chain's other devices that
 * clock_bit pads around the target's shifts.
 */
#include "tapwright/controler.h"

#include <cassert>

#include "platform/parport.h"
#include "tapwright/macro.h"

CONTROLER::CONTROLER()
    : _macros(),
      _tmsHighCount(0),
      _tapState(UNDEFINED),
      _irPost(0),
      _drPost(0),
      _irPre(0),
      _drPre(0),
      _byName(),
      _names(),
      tapState(_tapState) {
    // Standard parallel-port mode on an ECP-capable port.
    parport::write_byte(parport::ECP_CONTROL_PORT, 0);
}

CONTROLER::~CONTROLER() {
    destroy_macros();
}

void CONTROLER::destroy_macros() {
    for (MACRO* macro : _macros) {
        delete macro;
    }
    _macros.clear();
    _byName.restart(_macros);
    _names.clear();
}

void CONTROLER::add_device_before(const int32_t irLength) {
    assert(irLength >= 0);
    // Devices add up: two with 4 and 5 instruction bits give _irPre 9 and _drPre 2, one bypass bit
    // each.
    _irPre += static_cast<uint32_t>(irLength);
    _drPre += 1;
}

void CONTROLER::add_device_after(const int32_t irLength) {
    assert(irLength >= 0);
    _irPost += static_cast<uint32_t>(irLength);
    _drPost += 1;
}
