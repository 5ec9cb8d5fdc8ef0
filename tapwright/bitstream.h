#pragma once

#include <cstdint>
#include <vector>

// Conversions between bit ranges and text. A range is given by its first and last byte, both
// included; it runs backward when first lies after last, and first holds the least significant
// bit.

int hex_value(char character);
int bin_value(char character);

// text is hexadecimal (fmt 'h') or binary (fmt 'b'); its rightmost digit lands at first.
void text_to_bits(const char* text, char fmt, uint8_t* first, uint8_t* last);
// fmt: 'h' a hexadecimal digit, 'b' a binary digit, any other character shown as it is.
void bits_to_text(const uint8_t* first, const uint8_t* last, char* buffer, unsigned bufferSize,
                  const char* fmt);
void bits_to_hex(const uint8_t* first, const uint8_t* last, char* buffer, unsigned bufferSize);

class DIGIT {
public:
    DIGIT() = default;
    DIGIT(const DIGIT&) = delete;
    DIGIT& operator=(const DIGIT&) = delete;

    virtual int char_value(char character) const;
    // Writes the digit's bits of value and moves current toward last; true once last is written.
    virtual bool put_bits(int value, uint8_t*& current, uint8_t* const& last) const = 0;
    // Reads the digit's bits, moves current toward last and stores one character; true once last
    // is read.
    virtual bool get_char(const uint8_t*& current, const uint8_t* const& last,
                          char& output) const = 0;
    virtual ~DIGIT();
};

class HEXDIGIT : public virtual DIGIT {
public:
    int char_value(char character) const override;
    bool put_bits(int value, uint8_t*& current, uint8_t* const& last) const override;
    bool get_char(const uint8_t*& current, const uint8_t* const& last, char& output) const override;
};

class BINDIGIT : public virtual DIGIT {
public:
    int char_value(char character) const override;
    bool put_bits(int value, uint8_t*& current, uint8_t* const& last) const override;
    bool get_char(const uint8_t*& current, const uint8_t* const& last, char& output) const override;
};

class LITERAL : public virtual DIGIT {
public:
    explicit LITERAL(char character) : _char(character) {}
    bool put_bits(int value, uint8_t*& current, uint8_t* const& last) const override;
    bool get_char(const uint8_t*& current, const uint8_t* const& last, char& output) const override;

private:
    char _char;
};

class BITSTREAM : public virtual DIGIT {
public:
    BITSTREAM() = default;
    ~BITSTREAM() override;

    bool put_bits(int value, uint8_t*& current, uint8_t* const& last) const override;
    bool get_char(const uint8_t*& current, const uint8_t* const& last, char& output) const override;

    // Takes ownership of a digit created with new.
    virtual void add_digit(DIGIT* digit);
    virtual bool from_text(const char* text, uint8_t*& current, uint8_t* const& last);
    virtual unsigned to_text(const uint8_t*& current, const uint8_t* const& last, char* buffer,
                             unsigned bufferSize);

private:
    std::vector<DIGIT*> _digits;
};
