// The initial receive-status table, with every pattern of bits that tells the cells apart.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "linepeek/line_tables.h"
#include "linepeek/screen.h"
#include "platform/console.h"

namespace {

// Stands in for the console: it offers no keys and collects the output, however many Write calls
// deliver it, into one string.
class RecordingConsole : public platform::Console {
public:
    bool KeyWaiting() override { return false; }
    int ReadKey() override { return -1; }
    void Write(const char* data, std::size_t size) override { written.append(data, size); }
    std::string written;
};

// Bit 7 is the leftmost column and bit 0 the rightmost: 0xA5 is 1010 0101, so TIMEOUT, CTRL,
// PARITY and BUFFULL are in capitals. 0x5A is its complement and swaps the case of each name.
TEST(RxTable, SetBitsShowTheirNamesInCapitals) {
    const struct {
        std::uint8_t bits;
        const char* row;
    } cases[] = {
        {0x00, "timeout\tunused\tctrl\tbreak\tframe\tparity\toverrun\tbuffull\n"},
        {0xFF, "TIMEOUT\tUNUSED\tCTRL\tBREAK\tFRAME\tPARITY\tOVERRUN\tBUFFULL\n"},
        {0xA5, "TIMEOUT\tunused\tCTRL\tbreak\tframe\tPARITY\toverrun\tBUFFULL\n"},
        {0x5A, "timeout\tUNUSED\tctrl\tBREAK\tFRAME\tparity\tOVERRUN\tbuffull\n"},
    };
    for (const auto& c : cases) {
        // A new console for each case, since written only grows.
        RecordingConsole console;
        linepeek::Screen screen(console);
        linepeek::ShowRxTable(screen, c.bits);
        EXPECT_EQ(console.written,
                  std::string("Initial Rx status (caps=on, lower case=off):\n") + c.row)
            << int{c.bits};
    }
}

}  // namespace
