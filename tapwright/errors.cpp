/*
 * Turns a printf-like format and its arguments into message text while the error is being
 * constructed, so catching code needs only the finished string. ERROR's constructor hands its
 * variable arguments to format_message, which appends to _message piece by piece and sends numbers
 * through append_formatted.
 */
#include "tapwright/errors.h"

#include <cstdint>
#include <cstdio>

namespace {

// Appends one printf conversion of a single value, whatever its length.
template <typename T>
void append_formatted(std::string& text, const char* conversion, T value) {
    char small[64];
    const int length = std::snprintf(small, sizeof small, conversion, value);
    if (length < 0) {
        return;
    }
    // snprintf returns the full length without the NUL, so 63 characters still fit; 64 or more,
    // such as %f of 1e300, are formatted again on the heap.
    if (static_cast<std::size_t>(length) < sizeof small) {
        text.append(small, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&large[0], large.size(), conversion, value);
    text.append(large.c_str(), static_cast<std::size_t>(length));
}

}  // namespace

EXCEPTION::EXCEPTION(const char* place) : _message(), _where(place) {}

void EXCEPTION::format_message(const char* format, va_list arguments) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            _message += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case '\0':
                // The format ended in a lone '%'; returning keeps the loop's increment from
                // stepping past the terminator.
                return;
            case 'X':
                // Negative values print as 32-bit two's complement: -1 gives FFFFFFFF.
                append_formatted(
                    _message, "%X",
                    static_cast<unsigned>(static_cast<uint32_t>(va_arg(arguments, int))));
                break;
            case 'd':
                append_formatted(_message, "%d", va_arg(arguments, int));
                break;
            case 'f':
                append_formatted(_message, "%f", va_arg(arguments, double));
                break;
            case 's': {
                const char* text = va_arg(arguments, const char*);
                _message += text != nullptr ? text : "(null)";
                break;
            }
            default:
                // Anything else is dropped together with its '%' and takes no argument.
                break;
        }
    }
}

ERROR::ERROR(const char* place, const char* format, ...) : EXCEPTION(place) {
    va_list arguments;
    va_start(arguments, format);
    format_message(format, arguments);
    va_end(arguments);
}
