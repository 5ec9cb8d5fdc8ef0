/*
 * Checks how argument lists become settings and how those settings are announced. Each list starts
 * at the port, with no program name, and ParseArguments returns an optional that is tested before
 * its fields are read or passed to SamplingLine. DecimalValue is tested directly on malformed and
 * oversized numbers.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linepeek/command_line.h"

namespace {

using linepeek::DecimalValue;
using linepeek::ParseArguments;
using linepeek::SamplingLine;

// Reading stops at the first character that is no digit, giving 0 if none was read. Oversized
// values clamp: 4294967297 is 2^32 + 1 and would give 1 if it wrapped.
TEST(DecimalValue, ReadsLikeTheCLibrary) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"9600", 9600},
        {"  \t42", 42},
        {"+7", 7},
        {"-3", -3},
        {"2x", 2},
        {"x2", 0},
        {"", 0},
        {"/NC", 0},
        {"- 1", 0},
        {"4294967297", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalValue(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ParseArguments, FewerThanFiveIsNoRun) {
    EXPECT_FALSE(ParseArguments({}).has_value());
    EXPECT_FALSE(ParseArguments({"1", "9600", "8", "1"}).has_value());
}

TEST(ParseArguments, PositionalValuesAndOptions) {
    // Parity 257 must survive whole; its low byte alone is 1. The unknown /junk is passed over
    // without hiding the /Cfg after it.
    const auto s = ParseArguments({"3", "115200", "7", "2x", "257", "/junk", "/Cfg", "/nC", "/NC"});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->port, 3);
    EXPECT_EQ(s->baud, 115200);
    EXPECT_EQ(s->data, 7);
    EXPECT_EQ(s->stop, 2);
    EXPECT_EQ(s->stopText, "2x");
    EXPECT_EQ(s->parity, 257);
    EXPECT_FALSE(s->controlLines);
    EXPECT_TRUE(s->configure);
}

TEST(ParseArguments, OptionsOnlyCountFromTheSixthArgument) {
    // /NC stands in the port's place and reads as 0; /CFG is the fifth value, so neither acts as
    // an option.
    const auto s = ParseArguments({"/NC", "9600", "8", "1", "/CFG"});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->port, 0);
    EXPECT_TRUE(s->controlLines);
    EXPECT_FALSE(s->configure);
    // An option must match as a whole, slash included.
    const auto plain = ParseArguments({"1", "9600", "8", "1", "0", "/NCX", "cfg"});
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->controlLines);
    EXPECT_FALSE(plain->configure);
}

// Stop value 5 prints as 1.5, but 261, whose low byte is also 5, prints as given. Parity 257 is
// likewise not taken for 1 (odd).
TEST(SamplingLine, ShowsTheValuesAsGiven) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"1", "9600", "8", "1", "0"},
         "Sampling from COM1, 9600 baud, 8 data bits, 1 stop bit, no parity...\n"},
        {{"2", "300", "5", "5", "1"},
         "Sampling from COM2, 300 baud, 5 data bits, 1.5 stop bits, odd parity...\n"},
        {{"1", "9600", "8", "2x", "3"},
         "Sampling from COM1, 9600 baud, 8 data bits, 2x stop bits, even parity...\n"},
        {{"257", "19200", "7", "2", "5"},
         "Sampling from COM257, 19200 baud, 7 data bits, 2 stop bits, mark parity...\n"},
        {{"1", "9600", "8", "0", "7"},
         "Sampling from COM1, 9600 baud, 8 data bits, 0 stop bit, space parity...\n"},
        {{"1", "9600", "8", "261", "2"},
         "Sampling from COM1, 9600 baud, 8 data bits, 261 stop bits, wierd parity...\n"},
        {{"-1", "-1", "8", "1", "257"},
         "Sampling from COM4294967295, 4294967295 baud, 8 data bits, 1 stop bit, wierd "
         "parity...\n"},
    };
    for (const auto& c : cases) {
        const auto s = ParseArguments(c.args);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(SamplingLine(*s), c.line);
    }
}

}  // namespace
