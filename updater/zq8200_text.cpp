/*
 * Turns the length text a device announces into a checked 32-bit number, and a byte count with its
 * duration into a rate line; neither function keeps state between calls.
 */
#include "zq8200_text.h"

#include <cctype>
#include <cstdio>

bool ParseWholeUnsigned32(const std::string& text, int base, std::uint32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    // The C library's conversion takes a plus sign before the digits; a minus sign it would take
    // too, but no length is negative.
    if (i < text.size() && text[i] == '+') {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    std::uint64_t number = 0;
    for (; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = std::tolower(c) - 'a' + 10;
        } else {
            return false;
        }
        if (digit >= base) {
            return false;
        }
        // The limit is tested after each digit, so number is at most 0xFFFFFFFF here and the
        // 64-bit product cannot wrap, however long the text.
        number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (number > 0xFFFFFFFFu) {
            return false;
        }
    }
    // Written only on success; after a false return the caller's value is unchanged.
    value = static_cast<std::uint32_t>(number);
    return true;
}

std::string RateText(std::uint32_t transferred, std::uint32_t ms) {
    if (ms == 0) {
        ms = 1;
    }
    // Floating point throughout, so large counts don't overflow: 2097152 bytes in 500 ms give 4.0.
    const double rate = static_cast<double>(transferred) * 1000.0 / (ms * 1048576.0);
    char text[128];
    std::snprintf(text, sizeof text, "%lu bytes took %lums - rate %fMB/s.",
                  static_cast<unsigned long>(transferred), static_cast<unsigned long>(ms), rate);
    return text;
}
