/*
 * Each call issues one x86 port instruction for one byte; volatile keeps the compiler from
 * dropping a read whose result goes unused.
 */
#include "platform/parport.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "the parallel-port backend needs the x86 port instructions"
#endif

namespace parport {

void write_byte(uint16_t address, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(address));
}

uint8_t read_byte(uint16_t address) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(address));
    return value;
}

}  // namespace parport
