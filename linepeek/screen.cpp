/*
 * Formats text and writes strings or single bytes to the console, passing explicit lengths so that
 * no terminator is needed.
 */
#include "linepeek/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace linepeek {

std::string Formatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The measuring pass uses up args, so the second pass that fills the string needs its own
    // copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

void Screen::Print(const char* text) {
    console_.Write(text, std::strlen(text));
}

void Screen::PutByte(int byte) {
    const char c = static_cast<char>(byte);
    console_.Write(&c, 1);
}

}  // namespace linepeek
