// LINEPEEK's command line: the five positional values, the options, and the texts built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace linepeek {

struct Settings {
    std::int32_t port = 0;
    std::int32_t baud = 0;
    std::int32_t data = 0;
    std::int32_t stop = 0;
    std::string stopText;  // the stop argument as typed, shown in the sampling line
    std::int32_t parity = 0;
    bool controlLines = true;  // off with /NC
    bool configure = false;    // /CFG
};

// Reads a number the way the C library's atoi does on the original platform: leading white
// space and a sign, digits up to the first other character, 0 without digits; a value out of
// range is held at the nearest 32-bit limit.
std::int32_t DecimalValue(const std::string& text);

// The arguments after the program name; nothing when fewer than five were given.
std::optional<Settings> ParseArguments(const std::vector<std::string>& args);

// The usage text, every line ended by a newline.
extern const char kUsageText[];

// "Sampling from COM..." with its newline.
std::string SamplingLine(const Settings& settings);

}  // namespace linepeek
