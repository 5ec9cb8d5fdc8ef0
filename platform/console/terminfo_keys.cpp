#include <unistd.h>

#include <utility>

#include "platform/console_keys.h"

// Last: the terminfo headers define a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace platform {
namespace {

// The key capabilities read from a terminal's description, with the key each one stands for.
// The unmodified keys come first, so they win where a description gives one sequence twice.
struct Capability {
    const char* name;
    NamedKey key;
    unsigned modifiers;
};
constexpr Capability kCapabilities[] = {
    {"kcuu1", NamedKey::Up, 0},
    {"kcud1", NamedKey::Down, 0},
    {"kcub1", NamedKey::Left, 0},
    {"kcuf1", NamedKey::Right, 0},
    {"khome", NamedKey::Home, 0},
    {"kend", NamedKey::End, 0},
    {"kpp", NamedKey::PageUp, 0},
    {"knp", NamedKey::PageDown, 0},
    {"kich1", NamedKey::Insert, 0},
    {"kdch1", NamedKey::Delete, 0},
    {"kf1", NamedKey::F1, 0},
    {"kf2", NamedKey::F2, 0},
    {"kf3", NamedKey::F3, 0},
    {"kf4", NamedKey::F4, 0},
    {"kf5", NamedKey::F5, 0},
    {"kf6", NamedKey::F6, 0},
    {"kf7", NamedKey::F7, 0},
    {"kf8", NamedKey::F8, 0},
    {"kf9", NamedKey::F9, 0},
    {"kf10", NamedKey::F10, 0},
    {"kf11", NamedKey::F11, 0},
    {"kf12", NamedKey::F12, 0},
    {"kcbt", NamedKey::BackTab, 0},
    {"kri", NamedKey::Up, kShift},
    {"kind", NamedKey::Down, kShift},
    {"kLFT", NamedKey::Left, kShift},
    {"kRIT", NamedKey::Right, kShift},
    {"kHOM", NamedKey::Home, kShift},
    {"kEND", NamedKey::End, kShift},
    {"kPRV", NamedKey::PageUp, kShift},
    {"kNXT", NamedKey::PageDown, kShift},
    {"kIC", NamedKey::Insert, kShift},
    {"kDC", NamedKey::Delete, kShift},
};

// Runs `read` on the loaded description of terminal type `term`; false when there is none.
// The description is loaded, read and released again; no terminal mode is touched.
template <typename Read>
bool ReadDescription(const char* term, Read read) {
    if (term == nullptr || *term == '\0') {
        return false;
    }
    int status = 0;
    TERMINAL* const previous = cur_term;
    if (setupterm(term, STDOUT_FILENO, &status) != OK) {
        set_curterm(previous);
        return false;
    }
    TERMINAL* const loaded = cur_term;
    read();
    set_curterm(previous);
    del_curterm(loaded);
    return true;
}

const char* StringCapability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

}  // namespace

KeySequences TerminfoKeySequences(const char* term) {
    KeySequences sequences;
    ReadDescription(term, [&] {
        for (const Capability& cap : kCapabilities) {
            const char* value = StringCapability(cap.name);
            if (value == nullptr || value[0] != '\x1B' || value[1] == '\0') {
                continue;
            }
            sequences.emplace(value, ModifiedKey{cap.key, cap.modifiers});
        }
    });
    return sequences;
}

std::optional<std::uint8_t> TerminfoBackspace(const char* term) {
    std::optional<std::uint8_t> backspace;
    ReadDescription(term, [&] {
        const char* value = StringCapability("kbs");
        if (value != nullptr && value[0] != '\0' && value[0] != '\x1B' && value[1] == '\0') {
            backspace = static_cast<std::uint8_t>(value[0]);
        }
    });
    return backspace;
}

}  // namespace platform
