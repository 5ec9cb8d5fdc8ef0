// Keys read from a real terminal (a pseudo-terminal) as the terminal's type and settings make
// them.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/key_reader.h"

namespace {

// A pseudo-terminal whose slave is the terminal read; the test types on the master.
class Terminal {
public:
    explicit Terminal(cc_t erase) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        }
        struct termios settings {};
        if (slave_ >= 0 && tcgetattr(slave_, &settings) == 0) {
            cfmakeraw(&settings);
            settings.c_cc[VERASE] = erase;
            tcsetattr(slave_, TCSANOW, &settings);
        }
    }
    ~Terminal() {
        close(slave_);
        close(master_);
    }
    int slave() const { return slave_; }
    void Type(const std::string& keys) const {
        EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// TERM as a terminal sets it (nullptr: unset) for the life of the object.
class TermVariable {
public:
    explicit TermVariable(const char* value) {
        if (const char* old = getenv("TERM")) {
            saved_ = old;
        }
        if (value != nullptr) {
            setenv("TERM", value, 1);
        } else {
            unsetenv("TERM");
        }
    }
    ~TermVariable() {
        if (saved_) {
            setenv("TERM", saved_->c_str(), 1);
        } else {
            unsetenv("TERM");
        }
    }

private:
    std::optional<std::string> saved_;
};

std::vector<int> KeysRead(platform::KeyReader& reader) {
    std::vector<int> keys;
    while (reader.KeyWaiting(keys.empty() ? 5000 : 100)) {
        keys.push_back(reader.ReadKey());
    }
    return keys;
}

// The Backspace key sends the byte of the terminal's terminfo kbs, or the terminal's erase
// character when that is ^H or DEL: where TERM names no description with a kbs (terminals Debian
// has no description of, dumb, TERM unset), and where the emulator's Backspace sends DEL under a
// description whose kbs is ^H (vt100). Either way it arrives as the console's 0x08. Any other
// erase character is a key like the rest.
TEST(KeyReader, BackspaceFromTerminfoAndTheEraseCharacter) {
    const struct {
        const char* term;
        cc_t erase;
        std::string typed;
        std::vector<int> keys;
    } cases[] = {
        {"xterm-kitty", 0x7F, "\x7F\x08", {0x08, 0x08}},
        {"alacritty", 0x7F, "\x7F\x08", {0x08, 0x08}},
        {"dumb", 0x7F, "\x7F\x08", {0x08, 0x08}},
        {nullptr, 0x7F, "\x7F\x08", {0x08, 0x08}},
        {"dumb", 0x08, "\x7F\x08", {0x7F, 0x08}},   // erase ^H: DEL is a key of its own
        {"vt100", 0x7F, "\x7F\x08", {0x08, 0x08}},  // the erase character beside kbs ^H
        {"vt100", 0x08, "\x7F\x08", {0x7F, 0x08}},
        {"xterm-256color", 0x08, "\x7F\x08", {0x08, 0x08}},  // kbs DEL beside erase ^H
        {"xterm", _POSIX_VDISABLE, "\x7F\x08", {0x08, 0x08}},
        {"dumb", '#', "#\x7F\x08", {'#', 0x7F, 0x08}},
        {"dumb", 0x15, "\x15", {0x15}},  // stty erase ^U
    };
    for (const auto& c : cases) {
        const TermVariable term(c.term);
        Terminal terminal(c.erase);
        platform::KeyReader reader(terminal.slave(), true);
        terminal.Type(c.typed);
        EXPECT_EQ(KeysRead(reader), c.keys)
            << (c.term != nullptr ? c.term : "TERM unset") << ", erase " << int{c.erase};
    }
}

}  // namespace
