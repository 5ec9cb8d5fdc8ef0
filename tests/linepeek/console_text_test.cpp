/*
 * Checks the byte conversions between the console and a terminal in both directions. For output,
 * code page 437 bytes become UTF-8 glyphs, compared with iconv above 0x7F and with a written-out
 * list for the controls, and a second filter replaces command bytes with question marks. For
 * input, chunks of terminal bytes go through a KeyDecoder, which must keep an unfinished character
 * from one chunk to the next.
 */
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console_keys.h"
#include "platform/console_text.h"

namespace {

// The C library's own code page 437 converter is the reference for the display table.
std::string Cp437ViaIconv(std::uint8_t byte) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    // iconv_open reports failure as (iconv_t)-1, not null, and such a descriptor must not reach
    // iconv or iconv_close.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no IBM437";
        return {};
    }
    char in = static_cast<char>(byte);
    char out[8] = {};
    char* inp = &in;
    char* outp = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // iconv advances the pointers and lowers the counts, so the bytes written are sizeof out -
    // outLeft: for 0xEB, two bytes of UTF-8 leave outLeft at 6.
    iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp437Display, UpperHalfShowsCodePage437Glyphs) {
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(platform::Cp437ToUtf8(static_cast<std::uint8_t>(byte)),
                  Cp437ViaIconv(static_cast<std::uint8_t>(byte)))
            << "byte " << byte;
    }
    EXPECT_EQ(platform::Cp437ToUtf8(0xEB), "\u03B4");  // the change mark of the line table
}

TEST(Cp437Display, ControlBytesShowAsGlyphsButTheFiveTheConsoleActsOn) {
    std::string controls;
    for (int byte = 0x00; byte < 0x20; ++byte) {
        controls += static_cast<char>(byte);
    }
    controls += "\x7F";
    std::string out;
    // The size is passed along because the first byte is 0x00, which would end a C string at once.
    platform::AppendCp437(out, controls.data(), controls.size());
    // BEL, BS, TAB, LF and CR stay; 0x00 shows as a blank, ESC as a left arrow, DEL as a house.
    EXPECT_EQ(out,
              " \u263A\u263B\u2665\u2666\u2663\u2660\a\b\t\n\u2642\u2640\r\u266B\u263C"
              "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190"
              "\u221F\u2194\u25B2\u25BC\u2302");
    out.clear();
    const std::string text = "A z~";
    platform::AppendCp437(out, text.data(), text.size());
    EXPECT_EQ(out, text);
}

// ESC, DEL and the bytes 0x9B and 0x9F each become one '?', while 0xA0 and above pass. Without its
// ESC, "[2J" is left as plain text.
TEST(InertDisplay, CommandBytesBecomeQuestionMarks) {
    std::string out;
    const std::string text = "a\x1B[2J\a\b\t\r\n\x7F\x9B\x9F\xA0\xEB\xFF";
    platform::AppendInert(out, text.data(), text.size());
    EXPECT_EQ(out, "a?[2J\a\b\t\r\n???\xA0\xEB\xFF");
}

// One decoder serves all chunks, so 0xC3 at the end of one chunk joins 0xBF at the start of the
// next into the single key 0xFF.
std::vector<int> Decode(bool utf8, const std::vector<std::string>& chunks) {
    platform::KeyDecoder decoder(utf8);
    std::vector<int> keys;
    for (const std::string& chunk : chunks) {
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        while (decoder.HasKey()) {
            keys.push_back(decoder.PopKey());
        }
    }
    return keys;
}

struct KeyCase {
    const char* name;
    bool utf8;
    std::vector<std::string> chunks;
    std::vector<int> keys;
};

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesSingleByteKeys) {
    EXPECT_EQ(Decode(GetParam().utf8, GetParam().chunks), GetParam().keys);
}

// With utf8 set, C3 BF decodes as (3 << 6) | 0x3F = 0xFF. A character above 0xFF gives one '?',
// and bytes that form no character come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Terminals, KeyDecoding,
    testing::Values(KeyCase{"AsciiAndControls", true, {"a\x1b\x03\r"}, {'a', 0x1B, 0x03, 0x0D}},
                    KeyCase{"YDiaeresisIs255", true, {"\xC3\xBF"}, {0xFF}},
                    KeyCase{"Latin1Range", true, {"\xC2\x80\xC3\xA9"}, {0x80, 0xE9}},
                    KeyCase{"SplitAcrossReads", true, {"x\xC3", "\xBF"}, {'x', 0xFF}},
                    KeyCase{"NoSingleByte",
                            true,
                            {"\xE2\x82\xAC"
                             "b"},
                            {'?', 'b'}},
                    KeyCase{"StrayBytesPass", true, {"\xBF\xFF"}, {0xBF, 0xFF}},
                    KeyCase{"BrokenSequence", true, {"\xC3q"}, {0xC3, 'q'}},
                    KeyCase{"RawTerminal", false, {"\xC3\xBF"}, {0xC3, 0xBF}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(KeyDecoding, IncompleteCharacterIsNotAKeyYet) {
    platform::KeyDecoder decoder(true);
    const std::uint8_t lead = 0xC3;
    decoder.Feed(&lead, 1);
    EXPECT_FALSE(decoder.HasKey());
    // -1 means no key; it cannot be confused with the key 0xFF, which is 255.
    EXPECT_EQ(decoder.PopKey(), -1);
}

}  // namespace
