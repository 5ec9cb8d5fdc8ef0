#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tapwright/bit_bytes.h"
#include "tapwright/tap_state.h"

class CONTROLER;

// A macro of a loaded file: its name, the bits one run consumes and stores, and the TAP states it
// needs before and leaves after a run.
class MACRO {
public:
    explicit MACRO(const char* name);
    virtual ~MACRO();
    MACRO(const MACRO&) = delete;
    MACRO& operator=(const MACRO&) = delete;

    // Runs from inIndex and outIndex on and leaves both just after the last bit used.
    virtual void run_at(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits,
                        std::size_t& inIndex, std::size_t& outIndex) = 0;
    virtual void run(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) = 0;

    void define(const char* name, const TAP_STATE& start, const TAP_STATE& end);

protected:
    int32_t _inputs;
    int32_t _outputs;
    TAP_STATE _startState;
    TAP_STATE _endState;

public:
    const int32_t& inputs;
    const int32_t& outputs;
    const TAP_STATE& startState;
    const TAP_STATE& endState;

protected:
    const char* _name;

public:
    const char* const& name;
};

enum TDI_SOURCE : int32_t { TDI_INPUT = 0, TDI_CONSTANT = 1, TDI_LOOPBACK = 2 };

// One clock step of a primitive.
struct VECTOR {
    bool aux;
    bool tms;
    bool tdi;
    TDI_SOURCE tdiSource;
    bool capture;
};

// A vector as a macro file writes it: capture ('X'), TDI ('X' input, '.' loop-back, else a
// constant), TMS, auxiliary line. Never reads past the word's end: a short word's missing
// characters are '0'.
VECTOR vector_from_word(const char* word);

class PRIMITIVE : public MACRO {
public:
    PRIMITIVE(const char* name, const TAP_STATE& start, const TAP_STATE& end);
    ~PRIMITIVE() override;

    void run_at(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits,
                std::size_t& inIndex, std::size_t& outIndex) override;
    void run(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) override;
    virtual void add_vector(const VECTOR& vector);

private:
    std::vector<VECTOR> _vectors;

public:
    const std::vector<VECTOR>& vectors;
};

// One call of a composite: the called macro (not owned) and how often it runs in a row.
struct CALL {
    MACRO* macro;
    uint32_t repeat;
};

class COMPOSITE : public MACRO {
public:
    explicit COMPOSITE(const char* name);
    ~COMPOSITE() override;

    void run_at(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits,
                std::size_t& inIndex, std::size_t& outIndex) override;
    void run(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) override;
    // Throws ERROR when the call breaks the state chain or its bit counts leave 32 bits.
    virtual void add_macro(MACRO* macro, const uint32_t& repeat);

private:
    std::vector<CALL> _calls;

public:
    const std::vector<CALL>& calls;
};
