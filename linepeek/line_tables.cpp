#include "linepeek/line_tables.h"

#include <string>

#include "serial/serial_driver.h"

namespace linepeek {
namespace {

// One cell of a table row: its name in capitals when the bit is set, in lower case when clear.
struct Cell {
    const char* on;
    const char* off;
};

void ShowRow(Screen& screen, std::uint8_t bits, const Cell (&cells)[8]) {
    std::string row;
    for (int i = 0; i < 8; ++i) {
        row += (bits & (0x80 >> i)) ? cells[i].on : cells[i].off;
        row += i < 7 ? '\t' : '\n';
    }
    screen.Print(row);
}

// 0xEB shows as a small delta in code page 437: "changed".
constexpr Cell kLineCells[8] = {
    {"DCD", "dcd"},
    {"RI", "ri"},
    {"DSR", "dsr"},
    {"CTS", "cts"},
    {"\xEB"
     "DCD",
     "    "},
    {"\xEB"
     "RI ",
     "    "},
    {"\xEB"
     "DSR",
     "    "},
    {"\xEB"
     "CTS",
     "    "},
};

constexpr Cell kRxCells[8] = {
    {"TIMEOUT", "timeout"}, {"UNUSED", "unused"}, {"CTRL", "ctrl"},       {"BREAK", "break"},
    {"FRAME", "frame"},     {"PARITY", "parity"}, {"OVERRUN", "overrun"}, {"BUFFULL", "buffull"},
};

struct LineCheck {
    std::uint8_t changeBit;
    std::uint8_t stateBit;
    const char* changeText;
    std::uint8_t (*read)();
    const char* errorText;
};

constexpr std::uint8_t kRxCtrl = 0x20;

}  // namespace

void ShowLineTable(Screen& screen, std::uint8_t ctrlLines) {
    screen.Print("Initial control lines (caps=on, lower case=off):\n");
    ShowRow(screen, ctrlLines, kLineCells);
}

void ShowRxTable(Screen& screen, std::uint8_t rxStatus) {
    screen.Print("Initial Rx status (caps=on, lower case=off):\n");
    ShowRow(screen, rxStatus, kRxCells);
}

void ShowLineChanges(Screen& screen, std::uint8_t ctrlLines) {
    static const LineCheck kChecks[] = {
        {0x08, 0x80, "(DCD %s) ", IsDCD, "** ERROR: DCD reported incorrectly ** "},
        {0x04, 0x40, "(RI %s) ", IsRI, "** ERROR: RI reported incorrectly ** "},
        {0x02, 0x20, "(DSR %s) ", IsDSR, "** ERROR: DSR reported incorrectly ** "},
        {0x01, 0x10, "(CTS %s) ", IsCTS, "** ERROR: CTS reported incorrectly ** "},
    };
    for (const LineCheck& line : kChecks) {
        const bool on = (ctrlLines & line.stateBit) != 0;
        if (ctrlLines & line.changeBit) {
            screen.Print(Formatted(line.changeText, on ? "on" : "off"));
        }
        // The line is read again so that a report the driver got wrong is caught.
        if ((line.read() != 0) != on) {
            screen.Print(line.errorText);
        }
    }
}

void ShowRxEvents(Screen& screen, std::uint8_t rxStatus) {
    if (rxStatus & kRxCtrl) {
        ShowLineChanges(screen, CtrlLines());
    }
}

}  // namespace linepeek
