#include "tapwright/macro.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "tapwright/controler.h"
#include "tapwright/errors.h"

MACRO::MACRO(const char* name)
    : _inputs(0),
      _outputs(0),
      _startState(UNDEFINED),
      _endState(UNDEFINED),
      inputs(_inputs),
      outputs(_outputs),
      startState(_startState),
      endState(_endState),
      _name(name),
      name(_name) {}

MACRO::~MACRO() = default;

void MACRO::run(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) {
    std::size_t inIndex = 0;
    std::size_t outIndex = 0;
    run_at(controler, inputBits, outputBits, inIndex, outIndex);
}

void MACRO::define(const char* name, const TAP_STATE& start, const TAP_STATE& end) {
    _name = name;
    _startState = start;
    _endState = end;
}

PRIMITIVE::PRIMITIVE(const char* name, const TAP_STATE& start, const TAP_STATE& end)
    : MACRO(name), _vectors(), vectors(_vectors) {
    _startState = start;
    _endState = end;
}

PRIMITIVE::~PRIMITIVE() = default;

void PRIMITIVE::run(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) {
    MACRO::run(controler, inputBits, outputBits);
}

void PRIMITIVE::run_at(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits,
                       std::size_t& inIndex, std::size_t& outIndex) {
    for (const VECTOR& vector : _vectors) {
        const uint8_t aux = vector.aux ? 1 : 0;
        const uint8_t tms = vector.tms ? 1 : 0;
        uint8_t bit;
        if (vector.tdiSource == TDI_CONSTANT) {
            const uint8_t tdi = vector.tdi ? 1 : 0;
            bit = controler.clock_bit(aux, tms, tdi, vector.capture);
        } else if (vector.tdiSource == TDI_INPUT) {
            const uint8_t tdi = inputBits[inIndex++] == 1 ? 1 : 0;
            bit = controler.clock_bit(aux, tms, tdi, vector.capture);
        } else {
            bit = controler.clock_loopback(aux, tms);
        }
        if (vector.capture) {
            outputBits[outIndex++] = bit;
        }
    }
}

void PRIMITIVE::add_vector(const VECTOR& vector) {
    _vectors.push_back(vector);
    if (vector.tdiSource == TDI_INPUT) {
        ++_inputs;
    }
    if (vector.capture) {
        ++_outputs;
    }
}

COMPOSITE::COMPOSITE(const char* name) : MACRO(name), _calls(), calls(_calls) {}

COMPOSITE::~COMPOSITE() = default;

void COMPOSITE::run(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) {
    MACRO::run(controler, inputBits, outputBits);
}

void COMPOSITE::run_at(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits,
                       std::size_t& inIndex, std::size_t& outIndex) {
    for (const CALL& call : _calls) {
        for (uint32_t i = 0; i < call.repeat; ++i) {
            call.macro->run_at(controler, inputBits, outputBits, inIndex, outIndex);
        }
    }
}

void COMPOSITE::add_macro(MACRO* macro, const uint32_t& repeat) {
    assert(macro != NULL);
    if (_endState != UNDEFINED && macro->startState != UNDEFINED &&
        macro->startState != _endState) {
        throw ERROR("COMPOSITE::add_macro", "Can not add %s to COMPOSITE: %s", macro->name, _name);
    }
    // Counts beyond 32 bits would let a run walk past the ends of the caller's buffers.
    const int64_t inputTotal = int64_t{_inputs} + int64_t{macro->inputs} * int64_t{repeat};
    const int64_t outputTotal = int64_t{_outputs} + int64_t{macro->outputs} * int64_t{repeat};
    if (inputTotal > INT32_MAX || outputTotal > INT32_MAX) {
        throw ERROR("COMPOSITE::add_macro",
                    "Can not add %s to COMPOSITE: %s (more than 2147483647 bits)", macro->name,
                    _name);
    }
    _calls.push_back(CALL{macro, repeat});
    _endState = macro->endState;
    _inputs = static_cast<int32_t>(inputTotal);
    _outputs = static_cast<int32_t>(outputTotal);
}

VECTOR vector_from_word(const char* word) {
    char c[4] = {'0', '0', '0', '0'};
    for (std::size_t i = 0; i < 4 && word[i] != '\0'; ++i) {
        c[i] = word[i];
    }
    VECTOR vector{};
    vector.capture = c[0] == 'X';
    vector.tdiSource = c[1] == 'X' ? TDI_INPUT : c[1] == '.' ? TDI_LOOPBACK : TDI_CONSTANT;
    vector.tdi = c[1] != '0';
    vector.tms = c[2] != '0';
    vector.aux = c[3] != '0';
    return vector;
}
