// Byte translations between the program's 8-bit characters and a UTF-8 terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace platform {

// How code page 437 shows the byte, as UTF-8 text (one to three bytes).
std::string Cp437ToUtf8(std::uint8_t byte);

// Appends bytes for a UTF-8 terminal: 0x00-0x7F unchanged, 0x80-0xFF as code page 437 shows them.
void AppendCp437(std::string& out, const char* data, std::size_t size);

// Turns the bytes a terminal sends into single-byte keys. On a UTF-8 terminal, characters
// U+0000..U+00FF become the bytes 0x00..0xFF (so U+00FF types the byte 255) and characters above
// that, which have no single byte, become '?'. Bytes that are not valid UTF-8 pass unchanged.
// Otherwise every byte is a key. A character split across reads is held until it is complete.
class KeyDecoder {
public:
    explicit KeyDecoder(bool utf8) : utf8_(utf8) {}
    void Feed(const std::uint8_t* data, std::size_t size);
    bool HasKey() const { return !keys_.empty(); }
    int PopKey();

private:
    void DecodePending();

    bool utf8_;
    std::string pending_;
    std::deque<std::uint8_t> keys_;
};

}  // namespace platform
