/*
 * Turns the argument words into a Settings record and builds the sampling message from it.
 * ParseArguments passes the positional words through DecimalValue, which yields a number for every
 * text, so a missing argument is the only failure it reports. Values are stored without a range
 * check. SamplingLine needs just the finished record, and no function here keeps state between
 * calls.
 */
#include "linepeek/command_line.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "linepeek/screen.h"

namespace linepeek {

const char kUsageText[] =
    "LINEPEEK v4.1\n"
    "Watches a COM port's data and control lines.\n"
    "\n"
    "LINEPEEK port baud data stop parity [/NC] [/CFG]\n"
    "\n"
    "  port    Any valid COM port (1 - 9)\n"
    "  baud    Baud rate. Any value up to 115200.\n"
    "  data    Data bits. 5, 6, 7, or 8.\n"
    "  stop    Stop bits. 1, 2, or 5 (=1.5 stop bits with 5 data bits).\n"
    "  parity  Parity. 0 - None, 1 - Odd, 3 - Even, 5 - Mark, 7 - Space.\n"
    "  /NC     Optional: No control line display or change allowed.\n"
    "  /CFG    Optional: Configure using system dialog.\n"
    "\n"
    "DTR and RTS asserted by default for the duration of the session.\n"
    "Typing transmits characters.\n"
    "Typing ESC (1Bh) allows control of output lines:\n"
    "ESC 'B' transmits break; ESC 'b' releases break.\n"
    "ESC 'D' asserts DTR; ESC 'd' releases DTR.\n"
    "ESC 'R' asserts RTS; ESC 'r' releases RTS.\n"
    "ESC ESC transmits the ASCII ESCape character (1Bh).\n"
    "Type character 255 to terminate the session.\n";

std::int32_t DecimalValue(const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The limit is 2147483648, one above the largest 32-bit value, because the smallest one has
    // that magnitude.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        // Digits past the limit are skipped, so the 64-bit sum cannot overflow: 99999999999 stops
        // growing at 9999999999 and is then held at 2147483647.
        if (magnitude <= kLimit) {
            magnitude = magnitude * 10 + (text[pos] - '0');
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    // Both texts must end together, so neither "/n" nor "/ncx" matches "/nc".
    return i == a.size() && b[i] == '\0';
}

const char* ParityWord(std::int32_t parity) {
    switch (parity) {
        case 0:
            return "no";
        case 1:
            return "odd";
        case 3:
            return "even";
        case 5:
            return "mark";
        case 7:
            return "space";
        default:
            return "wierd";
    }
}

}  // namespace

std::optional<Settings> ParseArguments(const std::vector<std::string>& args) {
    // The fixed indexes 0 to 4 below rely on this check.
    if (args.size() < 5) {
        return std::nullopt;
    }
    Settings s;
    s.port = DecimalValue(args[0]);
    s.baud = DecimalValue(args[1]);
    s.data = DecimalValue(args[2]);
    s.stop = DecimalValue(args[3]);
    s.stopText = args[3];
    s.parity = DecimalValue(args[4]);
    // The test runs before the decrement, so seven arguments visit 6 and then 5, and five visit
    // none. Each option sets its own flag, so order and repeats do not matter; unknown words are
    // ignored.
    for (std::size_t i = args.size(); i-- > 5;) {
        if (SameIgnoringCase(args[i], "/nc")) {
            s.controlLines = false;
        } else if (SameIgnoringCase(args[i], "/cfg")) {
            s.configure = true;
        }
    }
    return s;
}

std::string SamplingLine(const Settings& s) {
    // The values print as the unsigned 32-bit numbers the original format showed.
    const std::string stop = s.stop == 5 ? "1.5" : s.stopText;
    // The stop text prints as typed except for the value 5: "1" gives "1 stop bit", while 5 gives
    // "1.5 stop bits", its plural taken from the number. A baud of -1 prints as 4294967295.
    return Formatted("Sampling from COM%" PRIu32 ", %" PRIu32 " baud, %" PRIu32
                     " data bits, %s stop bit%s, %s parity...\n",
                     static_cast<std::uint32_t>(s.port), static_cast<std::uint32_t>(s.baud),
                     static_cast<std::uint32_t>(s.data), stop.c_str(), s.stop > 1 ? "s" : "",
                     ParityWord(s.parity));
}

}  // namespace linepeek
