// How the program's 8-bit characters are shown on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// How code page 437 shows the byte, as UTF-8 text (one to three bytes).
std::string Cp437ToUtf8(std::uint8_t byte);

// Appends bytes for a UTF-8 terminal as the console shows them: printable ASCII and the five
// control bytes the console acts on (BEL, BS, TAB, LF, CR) unchanged, every other byte as its
// code page 437 glyph (0x1B as an arrow, 0x7F as a house, 0xEB as delta). So no byte received
// from a line can make the terminal act: clear the screen, retitle the window or answer a query
// into the keyboard.
void AppendCp437(std::string& out, const char* data, std::size_t size);

// The same guard for a terminal that is not UTF-8, which has no glyphs for them: C0 bytes but
// those five, DEL and the C1 range 0x80-0x9F become '?'; 0xA0-0xFF pass as the terminal's own.
void AppendInert(std::string& out, const char* data, std::size_t size);

}  // namespace platform
