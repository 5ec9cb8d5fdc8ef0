#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/console_keys.h"

namespace platform {
namespace {

constexpr char kEsc = 0x1B;
// Longer than any key's sequence; bytes running on past it are no key.
constexpr std::size_t kLongestSequence = 32;

// The console's codes of the cursor and editing keys: alone or with Shift (E0 prefix), with
// Ctrl (E0 prefix) and with Alt (00 prefix).
struct GrayCodes {
    NamedKey key;
    std::uint8_t plain, ctrl, alt;
};
constexpr GrayCodes kGrayKeys[] = {
    {NamedKey::Home, 0x47, 0x77, 0x97},   {NamedKey::Up, 0x48, 0x8D, 0x98},
    {NamedKey::PageUp, 0x49, 0x84, 0x99}, {NamedKey::Left, 0x4B, 0x73, 0x9B},
    {NamedKey::Right, 0x4D, 0x74, 0x9D},  {NamedKey::End, 0x4F, 0x75, 0x9F},
    {NamedKey::Down, 0x50, 0x91, 0xA0},   {NamedKey::PageDown, 0x51, 0x76, 0xA1},
    {NamedKey::Insert, 0x52, 0x92, 0xA2}, {NamedKey::Delete, 0x53, 0x93, 0xA3},
};

// The VT220 key numbers of "CSI n ~" (and rxvt's "CSI n ^", "CSI n $", "CSI n @"). rxvt sends
// Shift+F3..F10 as the numbers of a VT220's F13..F20, and Shift+F1/F2 as F11/F12 (those two
// cannot be told apart, so they stay F11/F12).
std::optional<ModifiedKey> TildeKey(long number) {
    switch (number) {
        case 1:
        case 7:
            return ModifiedKey{NamedKey::Home};
        case 2:
            return ModifiedKey{NamedKey::Insert};
        case 3:
            return ModifiedKey{NamedKey::Delete};
        case 4:
        case 8:
            return ModifiedKey{NamedKey::End};
        case 5:
            return ModifiedKey{NamedKey::PageUp};
        case 6:
            return ModifiedKey{NamedKey::PageDown};
        case 23:
            return ModifiedKey{NamedKey::F11};
        case 24:
            return ModifiedKey{NamedKey::F12};
        default:
            break;
    }
    // Function keys are numbered in groups with a gap between: F1-F5, F6-F10, then (rxvt's
    // Shift+) F3-F4, F5-F6, F7-F10.
    struct Group {
        long first, last;
        NamedKey key;
        unsigned modifiers;
    };
    constexpr Group kGroups[] = {
        {11, 15, NamedKey::F1, 0},      {17, 21, NamedKey::F6, 0},
        {25, 26, NamedKey::F3, kShift}, {28, 29, NamedKey::F5, kShift},
        {31, 34, NamedKey::F7, kShift},
    };
    for (const Group& group : kGroups) {
        if (number >= group.first && number <= group.last) {
            return ModifiedKey{
                static_cast<NamedKey>(static_cast<int>(group.key) + (number - group.first)),
                group.modifiers};
        }
    }
    return std::nullopt;
}

// Cursor keys and the first function keys by their final letter ("CSI A", "SS3 P").
std::optional<NamedKey> LetterKey(char final) {
    switch (final) {
        case 'A':
            return NamedKey::Up;
        case 'B':
            return NamedKey::Down;
        case 'C':
            return NamedKey::Right;
        case 'D':
            return NamedKey::Left;
        case 'H':
            return NamedKey::Home;
        case 'F':
            return NamedKey::End;
        case 'P':
            return NamedKey::F1;
        case 'Q':
            return NamedKey::F2;
        case 'R':
            return NamedKey::F3;
        case 'S':
            return NamedKey::F4;
        default:
            return std::nullopt;
    }
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
unsigned XtermModifiers(long parameter) {
    if (parameter < 2) {
        return 0;
    }
    const unsigned bits = static_cast<unsigned>(parameter - 1);
    return (bits & 1 ? kShift : 0) | (bits & (2 | 8) ? kAlt : 0) | (bits & 4 ? kCtrl : 0);
}

// The numbers of a parameter string "n;m"; nothing when it holds anything else (private
// markers such as '?' belong to reports, not keys). Empty fields count as 1.
std::optional<std::vector<long>> Parameters(std::string_view text) {
    std::vector<long> numbers;
    if (text.empty()) {
        return numbers;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        long value = end == start ? 1 : 0;
        for (std::size_t i = start; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9' || value > 1000) {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        numbers.push_back(value);
        if (end == text.size()) {
            return numbers;
        }
        start = end + 1;
    }
}

// A complete CSI or SS3 sequence in the common forms; nothing when it is no key of those.
std::optional<ModifiedKey> CommonSequenceKey(std::string_view seq) {
    const char intro = seq[1];
    const char final = seq.back();
    if (intro == '[' && seq.size() == 4 && seq[2] == '[') {  // Linux console: F1-F5
        if (final >= 'A' && final <= 'E') {
            return ModifiedKey{
                static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (final - 'A'))};
        }
        return std::nullopt;
    }
    const auto params = Parameters(seq.substr(2, seq.size() - 3));
    if (!params) {
        return std::nullopt;
    }
    const std::vector<long>& p = *params;
    if (intro == 'O') {
        // SS3 letter, with an old xterm's modifier as its only parameter ("SS3 5 A").
        if (final >= 'a' && final <= 'd' && p.empty()) {  // rxvt: Ctrl with the cursor keys
            return ModifiedKey{*LetterKey(static_cast<char>(final - 'a' + 'A')), kCtrl};
        }
        const auto key = LetterKey(final);
        if (!key || p.size() > 1) {
            return std::nullopt;
        }
        return ModifiedKey{*key, p.empty() ? 0 : XtermModifiers(p[0])};
    }
    switch (final) {
        case '~':
        case '^':
        case '$':
        case '@': {
            auto key = p.empty() || p.size() > 2 ? std::nullopt : TildeKey(p[0]);
            if (!key) {
                return std::nullopt;
            }
            key->modifiers |= p.size() == 2 ? XtermModifiers(p[1]) : 0;
            key->modifiers |= final == '^'   ? kCtrl
                              : final == '$' ? kShift
                              : final == '@' ? kCtrl | kShift
                                             : 0;
            return key;
        }
        case 'a':
        case 'b':
        case 'c':
        case 'd':  // rxvt: Shift with the cursor keys
            if (!p.empty()) {
                return std::nullopt;
            }
            return ModifiedKey{*LetterKey(static_cast<char>(final - 'a' + 'A')), kShift};
        case 'Z':
            if (!p.empty()) {
                return std::nullopt;
            }
            return ModifiedKey{NamedKey::BackTab};
        default: {
            // "CSI A" .. "CSI F"; "CSI 1;m A" and "CSI 1;m P" with xterm's modifiers. A bare
            // "CSI P" is no key (xterm sends SS3 P for F1).
            const auto key = LetterKey(final);
            if (!key) {
                return std::nullopt;
            }
            const bool function = *key >= NamedKey::F1;
            if (p.empty() && !function) {
                return ModifiedKey{*key};
            }
            if (p.size() == 2 && p[0] == 1) {
                return ModifiedKey{*key, XtermModifiers(p[1])};
            }
            return std::nullopt;
        }
    }
}

// How far a CSI ("ESC [") or SS3 ("ESC O") sequence reaches: the length of a complete one, 0
// while it may go on, nothing when the bytes break its form.
std::optional<std::size_t> ControlSequenceLength(std::string_view bytes) {
    const bool csi = bytes[1] == '[';
    std::size_t i = 2;
    if (csi && i < bytes.size() && bytes[i] == '[') {  // Linux console: "ESC [ [ A"
        if (i + 1 >= bytes.size()) {
            return 0;
        }
        const char final = bytes[i + 1];
        return final >= 0x40 && final <= 0x7E ? std::optional<std::size_t>(4) : std::nullopt;
    }
    for (; i < bytes.size() && i < kLongestSequence; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x30 && c <= 0x3F) {
            continue;  // parameter bytes
        }
        if (c >= 0x40 && c <= 0x7E) {
            return i + 1;  // the final byte
        }
        if (csi && c == '$') {
            return i + 1;  // rxvt ends Shift+key sequences with '$'
        }
        if (csi && c >= 0x20 && c <= 0x2F) {
            continue;  // intermediate bytes
        }
        return std::nullopt;
    }
    return i < kLongestSequence ? std::optional<std::size_t>(0) : std::nullopt;
}

}  // namespace

ExtendedKey ConsoleKey(NamedKey key, unsigned modifiers) {
    if (key == NamedKey::BackTab) {
        return {0x00, 0x0F};
    }
    if (key >= NamedKey::F1 && key <= NamedKey::F10) {
        const auto index =
            static_cast<std::uint8_t>(static_cast<int>(key) - static_cast<int>(NamedKey::F1));
        const std::uint8_t base = modifiers & kAlt     ? 0x68
                                  : modifiers & kCtrl  ? 0x5E
                                  : modifiers & kShift ? 0x54
                                                       : 0x3B;
        return {0x00, static_cast<std::uint8_t>(base + index)};
    }
    if (key == NamedKey::F11 || key == NamedKey::F12) {
        const std::uint8_t index = key == NamedKey::F12 ? 1 : 0;
        const std::uint8_t base = modifiers & kAlt     ? 0x8B
                                  : modifiers & kCtrl  ? 0x89
                                  : modifiers & kShift ? 0x87
                                                       : 0x85;
        return {0xE0, static_cast<std::uint8_t>(base + index)};
    }
    for (const GrayCodes& gray : kGrayKeys) {
        if (gray.key == key) {
            if (modifiers & kAlt) {
                return {0x00, gray.alt};
            }
            return {0xE0, modifiers & kCtrl ? gray.ctrl : gray.plain};
        }
    }
    return {0xE0, 0x00};  // not reached: every key is in a table above
}

namespace {

// A key's sequence at the start of `bytes`, without an ESC for Alt before it; `key` is the key
// and its modifiers.
struct KeyMatch {
    SequenceMatch::Kind kind = SequenceMatch::kNone;
    std::size_t length = 0;
    std::optional<ModifiedKey> key;
};

KeyMatch MatchUnprefixed(std::string_view bytes, const KeySequences& known) {
    KeyMatch match;
    if (bytes.empty() || bytes[0] != kEsc) {
        return match;
    }
    if (bytes.size() == 1) {
        match.kind = SequenceMatch::kPartial;
        return match;
    }
    if (bytes[1] == '[' || bytes[1] == 'O') {
        const auto length = ControlSequenceLength(bytes);
        if (!length) {
            return match;
        }
        if (*length == 0) {
            match.kind = SequenceMatch::kPartial;
            return match;
        }
        match.kind = SequenceMatch::kComplete;
        match.length = *length;
        const std::string_view seq = bytes.substr(0, *length);
        const auto own = known.find(std::string(seq));
        match.key =
            own != known.end() ? std::optional<ModifiedKey>(own->second) : CommonSequenceKey(seq);
        return match;
    }
    // A terminal whose keys send other forms (a VT52's "ESC A"): its own description only.
    for (const auto& [seq, key] : known) {
        if (bytes.substr(0, seq.size()) == seq && seq.size() > match.length) {
            match.kind = SequenceMatch::kComplete;
            match.length = seq.size();
            match.key = key;
        } else if (match.kind == SequenceMatch::kNone && seq.size() > bytes.size() &&
                   std::string_view(seq).substr(0, bytes.size()) == bytes) {
            match.kind = SequenceMatch::kPartial;
        }
    }
    return match;
}

}  // namespace

bool EscPrefixIsAlt(const char* term) {
    return term != nullptr && std::string_view(term).substr(0, 4) == "rxvt";
}

SequenceMatch MatchKeySequence(std::string_view bytes, const KeySequences& known,
                               bool escPrefixIsAlt) {
    KeyMatch match = MatchUnprefixed(bytes, known);
    if (escPrefixIsAlt && match.kind == SequenceMatch::kNone && bytes.size() > 1 &&
        bytes[1] == kEsc) {
        // rxvt sends Alt with a key as an ESC before the key's sequence, in the same burst. An
        // ESC before bytes that make no key's sequence stays a key of its own.
        match = MatchUnprefixed(bytes.substr(1), known);
        if (match.kind == SequenceMatch::kComplete) {
            ++match.length;
            if (match.key) {
                match.key->modifiers |= kAlt;
            }
        }
    }
    SequenceMatch result;
    result.kind = match.kind;
    result.length = match.length;
    if (match.key) {
        result.key = ConsoleKey(match.key->key, match.key->modifiers);
    }
    return result;
}

}  // namespace platform
