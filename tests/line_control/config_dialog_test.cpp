// The text-mode port settings dialog, run on a pseudo-terminal as on a user's terminal.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "entry_line.h"
#include "platform/config_dialog.h"
#include "platform/key_reader.h"

namespace {

class Terminal {
public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        }
        // Line editing stays on, so the dialog has to switch to single keys and back; echo and
        // signals go, so that keys typed ahead wait unechoed and Ctrl+C stays a key.
        struct termios cooked {};
        if (slave_ >= 0 && tcgetattr(slave_, &cooked) == 0) {
            cooked.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
            tcsetattr(slave_, TCSANOW, &cooked);
        }
    }
    ~Terminal() {
        close(slave_);
        close(master_);
    }
    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    std::string name() const { return ptsname(master_); }
    void Type(const std::string& keys) const {
        EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Everything the dialog wrote. Output through a pty keeps its order, so a mark written
    // after the dialog has returned arrives last: read up to it, however late it comes.
    std::string Shown() const {
        static const std::string kMark = "<end of dialog output>";
        EXPECT_EQ(write(slave_, kMark.data(), kMark.size()), static_cast<ssize_t>(kMark.size()));
        std::string text;
        char buf[1024];
        struct pollfd pfd {
            master_, POLLIN, 0
        };
        while (text.find(kMark) == std::string::npos && poll(&pfd, 1, 30000) > 0 &&
               (pfd.revents & POLLIN)) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            text.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t mark = text.find(kMark);
        EXPECT_NE(mark, std::string::npos) << "the dialog's output did not arrive: " << text;
        text.erase(std::min(mark, text.size()));
        return text;
    }
    std::string Settings() const {
        struct termios t {};
        tcgetattr(slave_, &t);
        return std::string(reinterpret_cast<const char*>(&t), sizeof t);
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

DCB PortAt9600() {
    DCB dcb{};
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.Flags = DCB_fBinary;
    SetDcbRtsControl(dcb, RTS_CONTROL_ENABLE);
    SetDcbDtrControl(dcb, DTR_CONTROL_ENABLE);
    return dcb;
}

TEST(ConfigDialog, ShowsTheSettingsAndEnterKeepsThem) {
    Terminal term;
    ASSERT_TRUE(term.ok());
    term.Type("\r\r\r\r\r");
    const std::string settings = term.Settings();
    DCB dcb = PortAt9600();
    EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM3:", dcb), 0u);
    const std::string shown = term.Shown();
    for (const char* field :
         {"COM3: port settings", "Bits per second [9600]: ", "Data bits (5-8) [8]: ",
          "Parity (None, Odd, Even, Mark, Space) [None]: ", "Stop bits (1, 1.5, 2) [1]: ",
          "Flow control (None, Xon/Xoff, Hardware) [None]: "}) {
        EXPECT_NE(shown.find(field), std::string::npos) << field << " in\n" << shown;
    }
    const DCB unchanged = PortAt9600();
    EXPECT_EQ(std::memcmp(&dcb, &unchanged, sizeof dcb), 0);
    EXPECT_EQ(term.Settings(), settings);  // the terminal's settings are back
}

TEST(ConfigDialog, TypedValuesReplaceTheShownOnes) {
    Terminal term;
    ASSERT_TRUE(term.ok());
    // A wrong value is asked again; Backspace edits the entry; a choice may be abbreviated.
    term.Type(
        "fast\r19x\x7f"
        "200\r7\revil\rEv\r2\rhard\r");
    DCB dcb = PortAt9600();
    EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM1:", dcb), 0u);
    const std::string shown = term.Shown();
    EXPECT_NE(shown.find("Not a valid value: \"fast\"."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Not a valid value: \"evil\"."), std::string::npos) << shown;
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(dcb.Flags & DCB_fOutxCtsFlow);
    EXPECT_EQ(DcbRtsControl(dcb), RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(DcbDtrControl(dcb), DTR_CONTROL_ENABLE);
}

TEST(ConfigDialog, FlowControlChoicesSetTheirFlags) {
    const struct {
        const char* entry;
        DWORD set;
        DWORD clear;
        DWORD rts;
    } cases[] = {
        {"x\r", DCB_fOutX | DCB_fInX, DCB_fOutxCtsFlow, RTS_CONTROL_ENABLE},
        {"none\r", 0, DCB_fOutX | DCB_fInX | DCB_fOutxCtsFlow, RTS_CONTROL_ENABLE},
    };
    for (const auto& c : cases) {
        Terminal term;
        ASSERT_TRUE(term.ok());
        term.Type(std::string("\r\r\r\r") + c.entry);
        DCB dcb = PortAt9600();
        dcb.Flags |= DCB_fOutxCtsFlow;
        SetDcbRtsControl(dcb, RTS_CONTROL_HANDSHAKE);
        EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM1:", dcb), 0u);
        EXPECT_EQ(dcb.Flags & c.set, c.set) << c.entry;
        EXPECT_EQ(dcb.Flags & c.clear, 0u) << c.entry;
        EXPECT_EQ(DcbRtsControl(dcb), c.rts) << c.entry;
    }
}

TEST(ConfigDialog, EscCancelsAndChangesNothing) {
    for (const char* keys : {"\x1b", "4800\r6\r\x1b", "\x03\x1b[D\x1b"}) {
        Terminal term;
        ASSERT_TRUE(term.ok());
        term.Type(keys);
        DCB dcb = PortAt9600();
        EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM1:", dcb),
                  uint32_t{ECANCELED});
        EXPECT_EQ(dcb.BaudRate, 9600u);
        EXPECT_EQ(dcb.ByteSize, 8);
    }
}

// Keys as a terminal sends them, each escape sequence whole: the editing keys edit the value
// being typed, every other key is ignored, and none of them cancels.
TEST(ConfigDialog, EditingKeysEditTheEntryAndOtherKeysAreIgnored) {
    const struct {
        const char* keys;
        DWORD baud;
    } cases[] = {
        {"9200\x1b[H1\x1b[F\r", 19200},              // Home, End
        {"24x00\x1b[D\x1b[D\x1b[D\x1b[3~\r", 2400},  // Left, Delete
        {"1152x00\x1bOD\x1bOD\x08\r", 115200},       // Left (application form), Backspace
        {"120\x1b[D\x1b[C0\r", 1200},                // Right
        {"\x1b[3~\x08\x1b[D48\x1b[15~\x1b[A\x03\x1b[6~\x1b[1;5D\x1bx\x1b\x1b[A00\r", 4800},
    };
    for (const auto& c : cases) {
        Terminal term;
        ASSERT_TRUE(term.ok());
        term.Type(std::string(c.keys) + "\r\r\r\r");
        DCB dcb = PortAt9600();
        EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM1:", dcb), 0u)
            << c.keys;
        EXPECT_EQ(dcb.BaudRate, c.baud) << c.keys;
    }
}

// A typed character 0x00 (Ctrl+Space) or 0xE0 (à) is a character, never the prefix of an
// extended key made with the key typed after it.
TEST(ConfigDialog, TypedNulAndE0AreCharactersOfTheirOwn) {
    const std::string ctrlSpace(1, '\0');
    const std::string aGrave = "\xC3\xA0";  // U+00E0, the key 0xE0
    for (const std::string& typed : {ctrlSpace, aGrave}) {
        Terminal term;
        ASSERT_TRUE(term.ok());
        term.Type("120" + typed + "0\r\r\r\r\r");
        DCB dcb = PortAt9600();
        EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM1:", dcb), 0u);
        EXPECT_EQ(dcb.BaudRate, 1200u) << static_cast<int>(typed.back());
    }
}

// Keys typed quickly arrive in one burst: those after the dialog's last answer are no part of
// the dialog, and whoever reads the same terminal next gets them, through any name of it.
TEST(ConfigDialog, KeysTypedAfterTheLastAnswerGoToTheNextReader) {
    Terminal term;
    ASSERT_TRUE(term.ok());
    term.Type("\r\r\r\r\rab\x1b[Ac");
    DCB dcb = PortAt9600();
    EXPECT_EQ(platform::run_config_dialog(term.slave(), term.slave(), "COM1:", dcb), 0u);

    Terminal other;
    platform::KeyReader otherReader(other.slave(), true);
    EXPECT_FALSE(otherReader.KeyWaiting(100));

    const int again = open(term.name().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    platform::KeyReader next(again, true);
    std::string keys;
    while (next.KeyWaiting(keys.empty() ? 5000 : 100)) {
        keys += static_cast<char>(next.ReadKey());
    }
    EXPECT_EQ(keys,
              "ab\xE0\x48"
              "c");
    close(again);
}

// A small screen that takes what the entry line writes: characters and backspaces.
struct ScreenLine {
    std::string cells;
    std::size_t cursor = 0;
    void Take(const std::string& bytes) {
        for (char b : bytes) {
            if (b == '\b') {
                cursor -= cursor > 0 ? 1 : 0;
            } else {
                cells.resize(std::max(cells.size(), cursor + 1), ' ');
                cells[cursor++] = b;
            }
        }
    }
    std::string Shown() const { return cells.substr(0, cells.find_last_not_of(' ') + 1); }
};

TEST(EntryLine, TheScreenShowsTheTextAndTheCursorAfterEveryEdit) {
    platform::EntryLine line(6);
    ScreenLine screen;
    std::size_t cursor = 0;  // where the cursor belongs, from the edits
    const auto edit = [&](const std::string& shown, std::size_t at) {
        screen.Take(shown);
        cursor = at;
        EXPECT_EQ(screen.Shown(), line.text());
        EXPECT_EQ(screen.cursor, cursor) << line.text();
    };
    for (char c : std::string("abcd")) {
        edit(line.Insert(c), cursor + 1);
    }
    edit(line.Left(), 3);
    edit(line.Left(), 2);
    edit(line.Insert('X'), 3);  // abXcd
    edit(line.Delete(), 3);     // abXd
    edit(line.Backspace(), 2);  // abd
    edit(line.Home(), 0);
    edit(line.Backspace(), 0);  // nothing before the cursor
    edit(line.Left(), 0);
    edit(line.Delete(), 0);  // bd
    edit(line.End(), 2);
    edit(line.Delete(), 2);  // nothing under the cursor
    edit(line.Right(), 2);
    edit(line.Insert('\x01'), 2);  // no control characters
    for (char c : std::string("12345")) {
        edit(line.Insert(c), std::min<std::size_t>(cursor + 1, 6));
    }
    EXPECT_EQ(line.text(), "bd1234");  // up to the size given
    edit(line.Home(), 0);
    edit(line.Right(), 1);
    edit(line.Backspace(), 0);
    EXPECT_EQ(line.text(), "d1234");
}

TEST(ConfigDialog, EndOfInputFailsWithoutChanges) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "1200\r", 5), 5);
    close(fds[1]);
    const int out = open("/dev/null", O_WRONLY);
    DCB dcb = PortAt9600();
    EXPECT_NE(platform::run_config_dialog(fds[0], out, "COM1:", dcb), 0u);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    close(fds[0]);
    close(out);
}

}  // namespace
