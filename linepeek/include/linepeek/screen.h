// LINEPEEK's output: printf-style texts and single bytes, written to the console at once.
#pragma once

#include <string>

#include "platform/console.h"

namespace linepeek {

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Screen {
public:
    explicit Screen(platform::Console& console) : console_(console) {}
    void Print(const std::string& text) { console_.Write(text.data(), text.size()); }
    void Print(const char* text);
    void PutByte(int byte);

private:
    platform::Console& console_;
};

}  // namespace linepeek
