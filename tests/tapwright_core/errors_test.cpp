/*
 * Checks the text that ERROR builds from a printf-like format, and that an error keeps its place
 * and text when it is thrown, caught as EXCEPTION and copied. A table compares finished messages
 * with exact strings, and a single throw covers the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tapwright/errors.h"

namespace {

struct MessageCase {
    ERROR error;
    std::string message;
};

// %s, %d, %X and %f take an argument. The others tried here are dropped together with their % and
// take none, so "%5d" with 9 leaves just the d, and "%c%s" still hands its one argument to %s.
TEST(Errors, FormatMessageKnowsOnlyItsFourConversions) {
    const std::string longText(1000, 'a');
    const MessageCase cases[] = {
        {ERROR("CONTROLER::run_macro",
               "Can not run macro %s now (expected inputs: %d, buffer inputs: %d)", "scan4", 4, 3),
         "Can not run macro scan4 now (expected inputs: 4, buffer inputs: 3)"},
        {ERROR("p", "no conversion at all"), "no conversion at all"},
        {ERROR("p", ""), ""},
        {ERROR("p", "%X", 255), "FF"},
        {ERROR("p", "%X", -1), "FFFFFFFF"},
        {ERROR("p", "%X", 0), "0"},
        {ERROR("p", "%d", -7), "-7"},
        {ERROR("p", "%f", 1.5), "1.500000"},
        {ERROR("p", "%f", 1e300), std::to_string(1e300)},
        {ERROR("p", "[%s]", longText.c_str()), "[" + longText + "]"},
        {ERROR("p", "ends in %"), "ends in "},
        {ERROR("p", "%%%s", "first"), "first"},
        {ERROR("p", "%c%s", "read4"), "read4"},
        {ERROR("p", "%x%s", "taken"), "taken"},
        {ERROR("p", "%5d", 9), "d"},
        {ERROR("p", "%s and %d", "ab", 12), "ab and 12"},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(std::string(c.error.message()), c.message);
    }
}

TEST(Errors, KeepsThePlacePointerThroughCopyAndThrow) {
    static const char place[] = "COMPOSITE::add_macro";
    try {
        throw ERROR(place, "Can not add %s to COMPOSITE: %s", "read4", "scan4");
    } catch (const EXCEPTION& caught) {
        // Compares addresses, not text: where() must return the very pointer passed in, so that
        // pointer has to outlive the error.
        EXPECT_EQ(caught.where(), place);
        EXPECT_STREQ(caught.message(), "Can not add read4 to COMPOSITE: scan4");
        const EXCEPTION copy(caught);
        EXPECT_EQ(copy.where(), place);
        EXPECT_STREQ(copy.message(), caught.message());
        EXPECT_NE(copy.message(), caught.message()) << "a copy owns its own text";
        return;
    }
    FAIL() << "ERROR was not caught as EXCEPTION";
}

}  // namespace
