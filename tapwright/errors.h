#pragma once

#include <cstdarg>
#include <string>

// The engine's error: a place (a text that lives as long as the program) and a message built
// from a printf-like format.
class EXCEPTION {
public:
    explicit EXCEPTION(const char* place);
    EXCEPTION(const EXCEPTION& other) = default;
    ~EXCEPTION() = default;
    EXCEPTION& operator=(const EXCEPTION&) = delete;

    const char* message() const { return _message.c_str(); }
    const char* where() const { return _where; }

protected:
    // Appends the expansion of format; knows only %X, %d, %f and %s.
    void format_message(const char* format, va_list arguments);

private:
    std::string _message;
    const char* _where;
};

class ERROR : public virtual EXCEPTION {
public:
    ERROR(const char* place, const char* format, ...);
    ERROR(const ERROR& other) = default;
    ~ERROR() = default;
    ERROR& operator=(const ERROR&) = delete;
};
