// Keys as the console delivers them. Cursor, editing and function keys come as two characters,
// 0x00 or 0xE0 and then the key's code; a terminal sends them as escape sequences, which are
// decoded here from the terminal's own description (terminfo) and the common VT/xterm forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The two characters of an extended key: the prefix 0x00 or 0xE0, then the key's code.
struct ExtendedKey {
    std::uint8_t prefix;
    std::uint8_t code;
    bool operator==(const ExtendedKey& other) const {
        return prefix == other.prefix && code == other.code;
    }
};

enum class NamedKey : std::uint8_t {
    Home,
    Up,
    PageUp,
    Left,
    Right,
    End,
    Down,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    BackTab,  // Shift+Tab
};

// Modifier bits of a key.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;

// The console's code for a key held with `modifiers`. Where several are held, Alt counts over
// Ctrl over Shift, as the console gives one code per key.
ExtendedKey ConsoleKey(NamedKey key, unsigned modifiers = 0);

// A key and the modifiers a terminal's sequence says were held with it.
struct ModifiedKey {
    NamedKey key;
    unsigned modifiers = 0;
    bool operator==(const ModifiedKey& other) const {
        return key == other.key && modifiers == other.modifiers;
    }
};

// Key sequences of one terminal, each with the key it stands for.
using KeySequences = std::map<std::string, ModifiedKey>;

// The sequences that terminal type `term` sends for its cursor, editing and function keys, as
// its terminfo description gives them; empty when it has none. Only sequences that start with
// ESC are taken, so a key that sends a plain byte (DEL, ^H) stays that byte.
KeySequences TerminfoKeySequences(const char* term);

// The byte that terminal type `term`'s Backspace key sends (its terminfo kbs), when that is one
// byte; most terminals send DEL (0x7F), some ^H.
std::optional<std::uint8_t> TerminfoBackspace(const char* term);

// How one terminal sends its keys, beyond the common forms.
struct TerminalKeys {
    KeySequences sequences;  // its own sequences, from its description
    // The bytes its Backspace key may send; each arrives as the console's Backspace, 0x08.
    std::vector<std::uint8_t> backspace;
    // Alt with a key comes as an ESC before the key's sequence, in the same burst (rxvt).
    // Elsewhere Alt has a form of its own, and an ESC there is a key typed before the other.
    bool escPrefixIsAlt = false;
};

// Whether terminal type `term` sends Alt with a key as an ESC before the key's sequence: the
// rxvt family does.
bool EscPrefixIsAlt(const char* term);

// How the bytes at the start of `bytes` (an ESC first) stand as one key's sequence.
struct SequenceMatch {
    enum Kind { kNone, kPartial, kComplete } kind = kNone;
    std::size_t length = 0;          // kComplete: the sequence's length
    std::optional<ExtendedKey> key;  // kComplete: the key, or none for a key the console lacks
};

// Looks the bytes up in `known` and in the common forms: CSI and SS3 sequences of VT, xterm
// (with its modifier parameter), rxvt (with its Shift, Ctrl and Ctrl+Shift endings, and, with
// `escPrefixIsAlt`, Alt as an ESC before a key's sequence) and the Linux console. kPartial: the
// bytes could still grow into a sequence; kNone: they are no sequence, the ESC is a key of its
// own.
SequenceMatch MatchKeySequence(std::string_view bytes, const KeySequences& known,
                               bool escPrefixIsAlt = false);

// One key as it was read: a character, or an extended key with its two characters.
struct WholeKey {
    std::uint8_t byte;                    // the character, or the extended key's prefix
    std::optional<ExtendedKey> extended;  // set for an extended key
};

// Keys a decoder has read but no one has taken yet: the keys decoded and the bytes of a
// character still incomplete.
struct UnreadKeys {
    std::deque<WholeKey> keys;
    std::string held;
};

// Turns the bytes a terminal sends into single-byte keys. On a UTF-8 terminal, characters
// U+0000..U+00FF become the bytes 0x00..0xFF (so U+00FF types the byte 255) and characters above
// that, which have no single byte, become '?'. Bytes that are not valid UTF-8 pass unchanged.
// Otherwise every byte is a key. A character split across reads is held until it is complete.
// With `sequences`, a key's escape sequence (the common forms and `terminal`'s own) becomes
// the console's two characters; a sequence arrives as one burst, so bytes that end a burst
// inside a possible sequence are held until the caller says that the burst has ended, and then
// count as typed (a lone ESC stays ESC). The bytes of `terminal`'s Backspace key arrive as the
// console's Backspace, 0x08.
class KeyDecoder {
public:
    explicit KeyDecoder(bool utf8, bool sequences = false, TerminalKeys terminal = {})
        : utf8_(utf8), sequences_(sequences), terminal_(std::move(terminal)) {}
    void Feed(const std::uint8_t* data, std::size_t size);
    // True while the bytes fed so far end inside what may be a key's sequence.
    bool AwaitingRest() const { return holding_; }
    // No more bytes came with the burst: what was held becomes the keys typed.
    void EndBurst();
    bool HasKey() const { return !keys_.empty(); }
    // The next key's next character (an extended key gives its two one after the other), -1
    // when there is none.
    int PopKey();
    // The next key whole, so that a typed 0x00 or 0xE0 is never taken for an extended key's
    // prefix; nothing when there is none.
    std::optional<WholeKey> PopWholeKey();
    // Gives up what was read but not taken, for another decoder of the same terminal.
    UnreadKeys TakeUnread();
    // Takes keys that another decoder of the same terminal read, after those read here.
    void AddUnread(UnreadKeys unread);

private:
    void DecodePending(bool burstEnded);

    bool utf8_;
    bool sequences_;
    TerminalKeys terminal_;
    bool holding_ = false;
    std::string pending_;
    std::deque<WholeKey> keys_;
};

}  // namespace platform
