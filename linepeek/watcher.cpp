#include "linepeek/watcher.h"

#include <algorithm>
#include <cstdint>

#include "linepeek/command_line.h"
#include "linepeek/line_tables.h"
#include "linepeek/screen.h"
#include "platform/tick_count.h"
#include "serial/serial_driver.h"

namespace linepeek {
namespace {

constexpr int kEsc = 0x1B;
constexpr int kEndKey = 255;

class Session {
public:
    Session(const Settings& settings, platform::Console& console)
        : settings_(settings), console_(console), screen_(console) {}

    int Run();

private:
    bool StartUp();
    void WatchWithControlLines();
    void PassDataOnly();
    void LineCommand(int key);
    void ShowReceived(int byte);
    void WaitForDrain();
    void ShutDown();

    const Settings& settings_;
    platform::Console& console_;
    Screen screen_;
    std::uint16_t startRoom_ = 0;
    std::uint8_t previousRx_ = 0;
    bool escArmed_ = false;
    int lastKey_ = 0;
};

int Session::Run() {
    if (!StartUp()) {
        return 1;
    }
    if (settings_.controlLines) {
        WatchWithControlLines();
    } else {
        PassDataOnly();
    }
    ShutDown();
    return 0;
}

bool Session::StartUp() {
    screen_.Print(DriverBanner);
    screen_.Print("\n");
    screen_.Print(SamplingLine(settings_));
    if (!settings_.controlLines) {
        screen_.Print("(Ignoring control lines)\n");
    }
    if (!OpenCOM(settings_.port, static_cast<std::uint32_t>(settings_.baud), settings_.data,
                 settings_.stop, settings_.parity)) {
        screen_.Print("Unable to open COM port.\n");
        return false;
    }
    // Keys are read from here on, by the settings dialog first. Not before: a run that ends at its
    // usage or at the open only prints, so started in the background it ends instead of stopping.
    console_.TakeKeyboard();
    if (settings_.configure && !ConfigCOM()) {
        screen_.Print("WARNING: Configuration dialog not available.\n");
    }
    startRoom_ = TxBufFree();
    screen_.Print(Formatted("Tx buffer size: %u bytes\n", unsigned{startRoom_}));
    if (settings_.controlLines) {
        screen_.Print("\n");
        ShowLineTable(screen_, CtrlLines());
        screen_.Print("\n");
        previousRx_ = RxStatus();
        ShowRxTable(screen_, previousRx_);
        screen_.Print("\n");
    }
    if (DTROn()) {
        screen_.Print("(DTR on) ");
    }
    if (RTSOn()) {
        screen_.Print("(RTS on) ");
    }
    return true;
}

void Session::ShowReceived(int byte) {
    if (byte >= 0x20 && byte <= 0x7E) {
        screen_.PutByte(byte);
        return;
    }
    screen_.Print(Formatted("(%02X) ", static_cast<unsigned>(byte)));
    if (byte == 0x0D) {
        screen_.Print("\n");
    }
}

void Session::LineCommand(int key) {
    struct Row {
        int key;
        int (*operation)();
        const char* shown;
    };
    static const Row kRows[] = {
        {'B', BreakOn, "(Break on) "}, {'b', BreakOff, "(Break off) "}, {'D', DTROn, "(DTR on) "},
        {'d', DTROff, "(DTR off) "},   {'R', RTSOn, "(RTS on) "},       {'r', RTSOff, "(RTS off) "},
    };
    for (const Row& row : kRows) {
        if (row.key == key) {
            if (row.operation()) {
                screen_.Print(row.shown);
            }
            return;
        }
    }
    TxChar(key);  // any other key, ESC and 255 included, is sent
}

void Session::WatchWithControlLines() {
    do {
        const int byte = RxChar();
        if (byte >= 0) {
            ShowReceived(byte);
        }
        const std::uint8_t rx = RxStatus();
        if (rx != previousRx_) {
            previousRx_ = rx;
            ShowRxEvents(screen_, rx);
        }
        if (console_.KeyWaiting()) {
            lastKey_ = console_.ReadKey() & 0xFF;
            if (escArmed_) {
                escArmed_ = false;
                LineCommand(lastKey_);
            } else if (lastKey_ == kEsc) {
                escArmed_ = true;
                continue;
            } else {
                TxChar(lastKey_);
            }
        }
    } while (lastKey_ != kEndKey);
}

void Session::PassDataOnly() {
    do {
        const int byte = RxChar();
        if (byte >= 0) {
            screen_.PutByte(byte);
        }
        if (console_.KeyWaiting()) {
            lastKey_ = console_.ReadKey() & 0xFF;
            TxChar(lastKey_);
        }
    } while (lastKey_ != kEndKey);
}

// Waits until the port reports the transmit room it had after the open, so that typed bytes
// leave before DTR and RTS drop. The wait ends early when the room cannot be read, or when the
// queue has not shrunk for as long as its bytes need on the line plus a margin (a port held by
// flow control, or one that never reports its full room again).
void Session::WaitForDrain() {
    constexpr std::uint64_t kBitsPerByte = 12;  // start, 8 data, parity, 2 stop: the longest frame
    constexpr std::uint32_t kMarginMs = 1000;
    const std::uint64_t baud =
        static_cast<std::uint64_t>(std::max<std::int32_t>(settings_.baud, 50));
    std::uint16_t bestRoom = 0;
    std::uint32_t lastProgress = GetTickCount();
    for (bool first = true;; first = false) {
        const std::uint16_t room = TxBufFree();
        if (room >= startRoom_ || ComStatus != 0) {
            return;
        }
        const std::uint32_t now = GetTickCount();
        if (first || room > bestRoom) {
            bestRoom = room;
            lastProgress = now;
        }
        const std::uint64_t queued = startRoom_ - room;
        const std::uint64_t allowedMs = queued * kBitsPerByte * 1000 / baud + kMarginMs;
        if (now - lastProgress > allowedMs) {
            return;
        }
    }
}

void Session::ShutDown() {
    WaitForDrain();
    if (DTROff()) {
        screen_.Print("(DTR off) ");
    }
    if (RTSOff()) {
        screen_.Print("(RTS off)\n");
    }
    if (!ReleaseCOM()) {
        screen_.Print("Unable to Release COM port.\n");
    }
}

}  // namespace

int RunWatcher(const std::vector<std::string>& args, platform::Console& console) {
    const std::optional<Settings> settings = ParseArguments(args);
    if (!settings) {
        Screen(console).Print(kUsageText);
        return 1;
    }
    return Session(*settings, console).Run();
}

}  // namespace linepeek
