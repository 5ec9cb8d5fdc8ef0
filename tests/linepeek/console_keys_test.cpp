// Terminal key sequences decoded into the console's two-character keys.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console_keys.h"

namespace {

using platform::KeyDecoder;
using platform::KeySequences;

constexpr int kEsc = 0x1B;

// Each string is one burst (one read); after the last, the burst ends.
std::vector<int> Keys(KeyDecoder& decoder, const std::vector<std::string>& bursts) {
    std::vector<int> keys;
    const auto take = [&] {
        while (decoder.HasKey()) {
            keys.push_back(decoder.PopKey());
        }
    };
    for (const std::string& burst : bursts) {
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(burst.data()), burst.size());
        if (decoder.AwaitingRest()) {
            decoder.EndBurst();
        }
        take();
    }
    take();
    return keys;
}

std::vector<int> DecodedKeys(const std::vector<std::string>& bursts,
                             const KeySequences& known = {}) {
    KeyDecoder decoder(true, true, {known, {}, false});
    return Keys(decoder, bursts);
}

struct SequenceCase {
    const char* name;
    const char* sequence;
    int prefix;
    int code;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class CommonSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(CommonSequence, ArrivesAsTheConsolesTwoCharacters) {
    // The key between two typed letters, all in one burst, as a fast typist's keys may come.
    EXPECT_EQ(DecodedKeys({std::string("a") + GetParam().sequence + "z"}),
              (std::vector<int>{'a', GetParam().prefix, GetParam().code, 'z'}));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CommonSequence,
    testing::Values(
        // The cursor keys in the terminal's normal and application modes.
        SequenceCase{"Up", "\x1b[A", 0xE0, 0x48},
        SequenceCase{"UpApplication", "\x1bOA", 0xE0, 0x48},
        SequenceCase{"Down", "\x1b[B", 0xE0, 0x50}, SequenceCase{"Right", "\x1bOC", 0xE0, 0x4D},
        SequenceCase{"Left", "\x1b[D", 0xE0, 0x4B},
        // Editing keys in their xterm and VT220 forms.
        SequenceCase{"Home", "\x1b[H", 0xE0, 0x47},
        SequenceCase{"HomeVt220", "\x1b[1~", 0xE0, 0x47}, SequenceCase{"End", "\x1bOF", 0xE0, 0x4F},
        SequenceCase{"EndVt220", "\x1b[4~", 0xE0, 0x4F},
        SequenceCase{"PageUp", "\x1b[5~", 0xE0, 0x49},
        SequenceCase{"PageDown", "\x1b[6~", 0xE0, 0x51},
        SequenceCase{"Insert", "\x1b[2~", 0xE0, 0x52},
        SequenceCase{"Delete", "\x1b[3~", 0xE0, 0x53},
        // Function keys: VT100 SS3 forms, VT220 numbers, the Linux console's own.
        SequenceCase{"F1", "\x1bOP", 0x00, 0x3B}, SequenceCase{"F4", "\x1bOS", 0x00, 0x3E},
        SequenceCase{"F5", "\x1b[15~", 0x00, 0x3F}, SequenceCase{"F6", "\x1b[17~", 0x00, 0x40},
        SequenceCase{"F10", "\x1b[21~", 0x00, 0x44}, SequenceCase{"F11", "\x1b[23~", 0xE0, 0x85},
        SequenceCase{"F12", "\x1b[24~", 0xE0, 0x86}, SequenceCase{"F1Linux", "\x1b[[A", 0x00, 0x3B},
        SequenceCase{"F5Linux", "\x1b[[E", 0x00, 0x3F},
        // Modified keys as xterm reports them (1 + Shift 1, Alt 2, Ctrl 4).
        SequenceCase{"ShiftUpIsUp", "\x1b[1;2A", 0xE0, 0x48},
        SequenceCase{"CtrlUp", "\x1b[1;5A", 0xE0, 0x8D},
        SequenceCase{"CtrlLeft", "\x1b[1;5D", 0xE0, 0x73},
        SequenceCase{"CtrlPageUp", "\x1b[5;5~", 0xE0, 0x84},
        SequenceCase{"CtrlDelete", "\x1b[3;5~", 0xE0, 0x93},
        SequenceCase{"AltHome", "\x1b[1;3H", 0x00, 0x97},
        SequenceCase{"AltRight", "\x1b[1;3C", 0x00, 0x9D},
        SequenceCase{"AltCtrlIsAlt", "\x1b[1;7B", 0x00, 0xA0},
        SequenceCase{"ShiftF1", "\x1b[1;2P", 0x00, 0x54},
        SequenceCase{"CtrlF5", "\x1b[15;5~", 0x00, 0x62},
        SequenceCase{"AltF10", "\x1b[21;3~", 0x00, 0x71},
        SequenceCase{"ShiftF12", "\x1b[24;2~", 0xE0, 0x88},
        SequenceCase{"CtrlF11", "\x1b[23;5~", 0xE0, 0x89},
        // rxvt's forms of modified keys, and Shift+Tab.
        SequenceCase{"RxvtCtrlUp", "\x1bOa", 0xE0, 0x8D},
        SequenceCase{"RxvtCtrlEnd", "\x1b[8^", 0xE0, 0x75},
        SequenceCase{"RxvtShiftInsert", "\x1b[2$", 0xE0, 0x52},
        SequenceCase{"ShiftTab", "\x1b[Z", 0x00, 0x0F},
        // rxvt's Shift+F3..F10 are the numbers after F12's, and with Ctrl they end in '^'.
        SequenceCase{"RxvtShiftF3", "\x1b[25~", 0x00, 0x56},
        SequenceCase{"RxvtShiftF5", "\x1b[28~", 0x00, 0x58},
        SequenceCase{"RxvtShiftF7", "\x1b[31~", 0x00, 0x5A},
        SequenceCase{"RxvtShiftF10", "\x1b[34~", 0x00, 0x5D},
        SequenceCase{"RxvtCtrlShiftF4", "\x1b[26^", 0x00, 0x61}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(KeyBursts, EscOnItsOwnStaysEsc) {
    const struct {
        const char* name;
        std::vector<std::string> bursts;
        std::vector<int> keys;
    } cases[] = {
        // A burst that ends with ESC: the ESC was typed; so were keys after it in later bursts.
        {"LoneEsc", {"\x1b"}, {kEsc}},
        {"EscThenBracketA", {"\x1b", "[A"}, {kEsc, '[', 'A'}},
        {"EscThenHalfASequence", {"\x1b[1;", "5A"}, {kEsc, '[', '1', ';', '5', 'A'}},
        // ESC with keys that make no sequence, even in one burst (a line command, Alt+key).
        {"EscB",
         {"\x1b"
          "B"},
         {kEsc, 'B'}},
        {"EscEsc", {"\x1b\x1b"}, {kEsc, kEsc}},
        // ESC and then a key in a burst of its own.
        {"EscThenUp", {"\x1b", "\x1b[A"}, {kEsc, 0xE0, 0x48}},
        {"BrokenSequence", {"\x1b[1\x03"}, {kEsc, '[', '1', 0x03}},
        // A complete sequence of no key the console has (a terminal's report) is dropped.
        {"UnknownSequence", {"\x1b[?1;2cx"}, {'x'}},
        {"UnknownFinal", {"\x1b[5z\x1bOzy"}, {'y'}},
        // UTF-8 keys around a sequence.
        {"Utf8AroundASequence", {"\xC3\xA9\x1b[B\xC3\xBF"}, {0xE9, 0xE0, 0x50, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodedKeys(c.bursts), c.keys) << c.name;
    }
}

// The keys of one burst, arriving in `reads`, as a terminal of type `term` sends them (nullptr:
// TERM unset).
std::vector<int> KeysOfTerminal(const char* term, const std::vector<std::string>& reads) {
    KeyDecoder decoder(true, true,
                       {platform::TerminfoKeySequences(term), {}, platform::EscPrefixIsAlt(term)});
    for (const std::string& read : reads) {
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(read.data()), read.size());
    }
    return Keys(decoder, {""});
}

// rxvt sends Alt with a key as an ESC before the key's sequence, in one burst; it counts over
// Ctrl and Shift. Other terminals send Alt in a form of their own, so there an ESC before a key's
// sequence is an ESC typed and then the key, however fast they came.
TEST(KeyBursts, EscBeforeAKeysSequenceIsAltOnlyOnRxvt) {
    const char* const rxvt[] = {"rxvt", "rxvt-unicode", "rxvt-unicode-256color"};
    const char* const others[] = {"xterm-256color", "tmux-256color", "screen", "vt220", nullptr};
    const struct {
        const char* name;
        std::vector<std::string> reads;  // of one burst
        std::vector<int> onRxvt;
        std::vector<int> elsewhere;
    } cases[] = {
        {"Up", {"\x1b\x1b[A"}, {0x00, 0x98}, {kEsc, 0xE0, 0x48}},
        {"ShiftLeft", {"\x1b\x1b[d"}, {0x00, 0x9B}, {kEsc, 0xE0, 0x4B}},
        {"CtrlDown", {"\x1b\x1bOb"}, {0x00, 0xA0}, {kEsc, 0xE0, 0x91}},
        {"PageDown", {"\x1b\x1b[6~"}, {0x00, 0xA1}, {kEsc, 0xE0, 0x51}},
        {"CtrlHome", {"\x1b\x1b[7^"}, {0x00, 0x97}, {kEsc, 0xE0, 0x77}},
        {"F1", {"\x1b\x1b[11~"}, {0x00, 0x68}, {kEsc, 0x00, 0x3B}},
        {"ShiftF9", {"\x1b\x1b[33~"}, {0x00, 0x70}, {kEsc, 0x00, 0x5C}},
        {"CtrlShiftF12", {"\x1b\x1b[24@"}, {0xE0, 0x8C}, {kEsc, 0xE0, 0x8A}},
        {"EscBeforeIt", {"\x1b\x1b\x1b[A"}, {kEsc, 0x00, 0x98}, {kEsc, kEsc, 0xE0, 0x48}},
        // Before a sequence of no key the console has, which is dropped.
        {"UnknownSequence", {"\x1b\x1b[5zy"}, {'y'}, {kEsc, 'y'}},
        // Alt as a terminal of xterm's kind sends it: the same everywhere.
        {"XtermAltUp", {"\x1b[1;3A"}, {0x00, 0x98}, {0x00, 0x98}},
        // The burst read in two parts, the first ending after the two ESCs.
        {"UpSplitAfterEscEsc", {"\x1b\x1b", "[A"}, {0x00, 0x98}, {kEsc, 0xE0, 0x48}},
    };
    for (const auto& c : cases) {
        for (const char* term : rxvt) {
            EXPECT_EQ(KeysOfTerminal(term, c.reads), c.onRxvt) << c.name << " on " << term;
        }
        for (const char* term : others) {
            EXPECT_EQ(KeysOfTerminal(term, c.reads), c.elsewhere)
                << c.name << " on " << (term != nullptr ? term : "TERM unset");
        }
    }
}

TEST(KeyBursts, SequenceSplitAcrossReadsOfOneBurstIsOneKey) {
    KeyDecoder decoder(true, true);
    const std::string head = "\x1b[1";
    decoder.Feed(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    EXPECT_TRUE(decoder.AwaitingRest());
    EXPECT_FALSE(decoder.HasKey());
    const std::string tail = ";5C";
    decoder.Feed(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size());
    EXPECT_FALSE(decoder.AwaitingRest());
    EXPECT_EQ(Keys(decoder, {}), (std::vector<int>{0xE0, 0x74}));
}

TEST(KeyBursts, WithoutSequencesEscapeBytesPassUnchanged) {
    KeyDecoder decoder(true, false);
    EXPECT_EQ(Keys(decoder, {"\x1b[A\x1b"}), (std::vector<int>{kEsc, '[', 'A', kEsc}));
}

TEST(TerminfoKeys, SequencesComeFromTheTerminalsDescription) {
    // A Sun console's F1 and a VT52's cursor keys are in no common form: only their
    // descriptions know them.
    const KeySequences sun = platform::TerminfoKeySequences("sun");
    ASSERT_EQ(sun.count("\x1b[224z"), 1u);
    EXPECT_EQ(DecodedKeys({"\x1b[224z"}, sun), (std::vector<int>{0x00, 0x3B}));
    EXPECT_EQ(DecodedKeys({"\x1b[224z"}), (std::vector<int>{}));

    const KeySequences vt52 = platform::TerminfoKeySequences("vt52");
    EXPECT_EQ(DecodedKeys({"\x1b"
                           "A",
                           "\x1b"
                           "D"},
                          vt52),
              (std::vector<int>{0xE0, 0x48, 0xE0, 0x4B}));
    EXPECT_EQ(DecodedKeys({"\x1b", "A"}, vt52), (std::vector<int>{kEsc, 'A'}));

    // xterm's description gives the application-mode forms; the normal forms still work.
    const KeySequences xterm = platform::TerminfoKeySequences("xterm");
    const auto home = xterm.find("\x1bOH");
    ASSERT_NE(home, xterm.end());
    EXPECT_EQ(home->second, (platform::ModifiedKey{platform::NamedKey::Home}));
    EXPECT_EQ(DecodedKeys({"\x1b[H\x1bOH"}, xterm), (std::vector<int>{0xE0, 0x47, 0xE0, 0x47}));

    // The Sun description's Delete key sends DEL, a plain byte that many Backspace keys send
    // too: it stays the byte it is.
    EXPECT_EQ(sun.count("\x7F"), 0u);
    EXPECT_EQ(DecodedKeys({"\x7F"}, sun), (std::vector<int>{0x7F}));
    EXPECT_TRUE(platform::TerminfoKeySequences("no-such-terminal").empty());
    EXPECT_TRUE(platform::TerminfoKeySequences(nullptr).empty());
}

TEST(TerminfoKeys, BackspaceArrivesAsTheConsolesBackspace) {
    // Most terminals' Backspace sends DEL, a VT100's ^H; the console gives 0x08 for both.
    EXPECT_EQ(platform::TerminfoBackspace("xterm"), std::optional<std::uint8_t>(0x7F));
    EXPECT_EQ(platform::TerminfoBackspace("vt100"), std::optional<std::uint8_t>(0x08));
    EXPECT_EQ(platform::TerminfoBackspace("no-such-terminal"), std::nullopt);

    KeyDecoder decoder(true, true, {{}, {*platform::TerminfoBackspace("xterm")}, false});
    EXPECT_EQ(Keys(decoder, {"a\x7F\x08"}), (std::vector<int>{'a', 0x08, 0x08}));
}

}  // namespace
