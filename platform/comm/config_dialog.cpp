// CommConfigDialogA: the port settings dialog, as a text dialog on the controlling terminal.
#include "platform/config_dialog.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "entry_line.h"
#include "platform/console_keys.h"
#include "platform/key_reader.h"

namespace platform {
namespace {

ConfigDialogAnswer g_answer;

constexpr int kEsc = 0x1B;
constexpr int kBackspace = 0x08;
constexpr int kDel = 0x7F;  // the Backspace of a terminal read without the console's decoding
constexpr std::size_t kMaxEntry = 16;

enum class Flow { kNone, kXonXoff, kHardware };

const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kStopNames[] = {"1", "1.5", "2"};
const char* const kFlowNames[] = {"None", "Xon/Xoff", "Hardware"};

Flow FlowOf(const DCB& dcb) {
    if (dcb.Flags & (DCB_fOutX | DCB_fInX)) {
        return Flow::kXonXoff;
    }
    if ((dcb.Flags & DCB_fOutxCtsFlow) || DcbRtsControl(dcb) == RTS_CONTROL_HANDSHAKE) {
        return Flow::kHardware;
    }
    return Flow::kNone;
}

void SetFlow(DCB& dcb, Flow flow) {
    dcb.Flags &= ~(DCB_fOutX | DCB_fInX | DCB_fOutxCtsFlow | DCB_fOutxDsrFlow);
    if (DcbRtsControl(dcb) == RTS_CONTROL_HANDSHAKE) {
        SetDcbRtsControl(dcb, RTS_CONTROL_ENABLE);
    }
    if (flow == Flow::kXonXoff) {
        dcb.Flags |= DCB_fOutX | DCB_fInX;
    } else if (flow == Flow::kHardware) {
        dcb.Flags |= DCB_fOutxCtsFlow;
        SetDcbRtsControl(dcb, RTS_CONTROL_HANDSHAKE);
    }
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Index of the choice that the entry names or abbreviates ("e", "Ev", "even"), case ignored.
std::optional<int> ChoiceByPrefix(const std::string& entry, const char* const* names, int count) {
    for (int i = 0; i < count && !entry.empty(); ++i) {
        const std::string name = names[i];
        if (entry.size() <= name.size() &&
            std::equal(entry.begin(), entry.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return i;
        }
    }
    return std::nullopt;
}

class DialogTerminal {
public:
    DialogTerminal(int in_fd, int out_fd) : keys_(in_fd, TerminalIsUtf8()), out_(out_fd) {}

    uint32_t Write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(out_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return n < 0 ? static_cast<uint32_t>(errno) : EIO;
            }
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    // Reads one line of entry, showing what is typed. Returns 0 with `entry` filled, ECANCELED
    // on Esc, or the error of the read. Every key is read whole, its escape sequence included,
    // so none cancels by its first byte or leaves the rest for whoever reads next (the port).
    uint32_t ReadEntry(std::string& entry) {
        EntryLine line(kMaxEntry);
        for (;;) {
            if (!keys_.KeyWaiting(-1)) {
                return keys_.Failure() != 0 ? static_cast<uint32_t>(keys_.Failure()) : EIO;
            }
            const WholeKey key = NextKey();
            std::string shown;
            if (key.extended) {
                shown = EditingKey(line, *key.extended);
            } else if (key.byte == kEsc) {
                if (keys_.KeyWaiting()) {
                    NextKey();  // a key that came with the ESC (Alt held): ignored, no cancel
                    continue;
                }
                Write("\n");
                return ECANCELED;
            } else if (key.byte == '\r' || key.byte == '\n') {
                entry = line.text();
                return Write("\n");
            } else if (key.byte == kBackspace || key.byte == kDel) {
                shown = line.Backspace();
            } else if (key.byte < 0x80) {
                shown = line.Insert(static_cast<char>(key.byte));  // takes printable ones only
            }
            if (const uint32_t error = Write(shown)) {
                return error;
            }
        }
    }

    // Keys typed after the last answer (in the burst of its Enter, say) go to the next reader.
    void PassOnUnread() { keys_.PassOnUnread(); }

private:
    // The next key, read whole: a typed 0x00 or 0xE0 is never the prefix of the key after it.
    WholeKey NextKey() { return keys_.ReadWholeKey().value_or(WholeKey{0, std::nullopt}); }

    // The editing keys edit; every other extended key is ignored.
    static std::string EditingKey(EntryLine& line, const ExtendedKey& key) {
        if (key == ConsoleKey(NamedKey::Left)) {
            return line.Left();
        }
        if (key == ConsoleKey(NamedKey::Right)) {
            return line.Right();
        }
        if (key == ConsoleKey(NamedKey::Home)) {
            return line.Home();
        }
        if (key == ConsoleKey(NamedKey::End)) {
            return line.End();
        }
        if (key == ConsoleKey(NamedKey::Delete)) {
            return line.Delete();
        }
        return "";
    }

    KeyReader keys_;
    int out_;
};

// Keys one at a time, unechoed, for as long as the dialog runs; the settings found are put back.
class RawInput {
public:
    explicit RawInput(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) {
            return;
        }
        struct termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    }
    ~RawInput() {
        if (active_) {
            tcsetattr(fd_, TCSANOW, &saved_);
        }
    }
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;

private:
    int fd_;
    struct termios saved_ {};
    bool active_ = false;
};

// Asks for one field until the entry is empty (keep) or `accept` takes it.
template <typename Accept>
uint32_t AskField(DialogTerminal& term, const std::string& prompt, const std::string& current,
                  Accept accept) {
    for (;;) {
        if (uint32_t error = term.Write(prompt + " [" + current + "]: ")) {
            return error;
        }
        std::string entry;
        if (uint32_t error = term.ReadEntry(entry)) {
            return error;
        }
        if (entry.empty() || accept(entry)) {
            return 0;
        }
        if (uint32_t error = term.Write("Not a valid value: \"" + entry + "\".\n")) {
            return error;
        }
    }
}

}  // namespace

uint32_t run_config_dialog(int in_fd, int out_fd, const std::string& name, DCB& dcb) {
    RawInput raw(in_fd);
    DialogTerminal term(in_fd, out_fd);
    DCB edited = dcb;

    uint32_t error =
        term.Write("\n" + name + " port settings (Enter keeps a value, Esc cancels)\n");
    if (error == 0) {
        error = AskField(term, "Bits per second", std::to_string(edited.BaudRate),
                         [&](const std::string& e) {
                             if (!AllDigits(e) || e.size() > 9 || std::stoul(e) == 0) {
                                 return false;
                             }
                             edited.BaudRate = static_cast<DWORD>(std::stoul(e));
                             return true;
                         });
    }
    if (error == 0) {
        error = AskField(term, "Data bits (5-8)", std::to_string(edited.ByteSize),
                         [&](const std::string& e) {
                             if (e.size() != 1 || e[0] < '5' || e[0] > '8') {
                                 return false;
                             }
                             edited.ByteSize = static_cast<BYTE>(e[0] - '0');
                             return true;
                         });
    }
    if (error == 0) {
        const char* shown = edited.Parity <= SPACEPARITY ? kParityNames[edited.Parity] : "?";
        error = AskField(term, "Parity (None, Odd, Even, Mark, Space)", shown,
                         [&](const std::string& e) {
                             const auto choice = ChoiceByPrefix(e, kParityNames, 5);
                             if (choice) {
                                 edited.Parity = static_cast<BYTE>(*choice);
                             }
                             return choice.has_value();
                         });
    }
    if (error == 0) {
        const char* shown = edited.StopBits <= TWOSTOPBITS ? kStopNames[edited.StopBits] : "?";
        error = AskField(term, "Stop bits (1, 1.5, 2)", shown, [&](const std::string& e) {
            for (BYTE i = 0; i < 3; ++i) {
                if (e == kStopNames[i]) {
                    edited.StopBits = i;
                    return true;
                }
            }
            return false;
        });
    }
    if (error == 0) {
        error = AskField(term, "Flow control (None, Xon/Xoff, Hardware)",
                         kFlowNames[static_cast<int>(FlowOf(edited))], [&](const std::string& e) {
                             const auto choice = ChoiceByPrefix(e, kFlowNames, 3);
                             if (choice) {
                                 SetFlow(edited, static_cast<Flow>(*choice));
                             }
                             return choice.has_value();
                         });
    }
    if (error == 0) {
        dcb = edited;
    }
    term.PassOnUnread();
    return error;
}

void set_config_dialog(ConfigDialogAnswer answer) {
    g_answer = std::move(answer);
}

}  // namespace platform

BOOL CommConfigDialogA(LPCSTR lpszName, HWND /*hWnd: no windows here*/, LPCOMMCONFIG lpCC) {
    if (lpCC == nullptr || lpszName == nullptr) {
        SetLastError(EINVAL);
        return FALSE;
    }
    uint32_t error = 0;
    if (platform::g_answer) {
        error = platform::g_answer(lpszName, *lpCC);
    } else {
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            SetLastError(static_cast<DWORD>(errno));  // no controlling terminal: no dialog
            return FALSE;
        }
        error = platform::run_config_dialog(fd, fd, lpszName, lpCC->dcb);
        ::close(fd);
    }
    if (error != 0) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
