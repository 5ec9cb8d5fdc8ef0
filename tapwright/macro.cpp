#include "tapwright/macro.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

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

namespace {

// Where the run of one composite stands: the next call to run and how many of its repeats are
// still to start. Calls repeated 0 times are passed over.
struct RUN_FRAME {
    const CALL* call;
    const CALL* end;
    uint32_t repeatsLeft;
};

void skipUnrepeated(RUN_FRAME& frame) {
    while (frame.call != frame.end && frame.call->repeat == 0) {
        ++frame.call;
    }
    frame.repeatsLeft = frame.call != frame.end ? frame.call->repeat : 0;
}

RUN_FRAME startOf(const std::vector<CALL>& calls) {
    RUN_FRAME frame{calls.data(), calls.data() + calls.size(), 0};
    skipUnrepeated(frame);
    return frame;
}

// Heap frames kept for this thread between runs, so that running a deeply nested macro again
// neither allocates nor touches fresh memory. A run borrows them while it needs them.
thread_local std::vector<RUN_FRAME> spareFrames;

// The frames of the composites being run, innermost last. The first levels live here, so that the
// runs of everyday macros allocate nothing; only deeper nesting moves them to the heap.
class RUN_STACK {
public:
    RUN_STACK() = default;
    ~RUN_STACK() {
        if (!_heap.empty() && _heap.size() > spareFrames.size()) {
            std::swap(_heap, spareFrames);
        }
    }
    RUN_STACK(const RUN_STACK&) = delete;
    RUN_STACK& operator=(const RUN_STACK&) = delete;

    // Returns the new innermost frame.
    RUN_FRAME* push(const RUN_FRAME& frame) {
        if (_size == _capacity) {
            grow();
        }
        _frames[_size] = frame;
        return &_frames[_size++];
    }
    // Drops the innermost frame and returns the one that called it, or null when none is left.
    RUN_FRAME* pop() {
        --_size;
        return _size == 0 ? nullptr : &_frames[_size - 1];
    }

private:
    void grow() {
        if (_frames == _inline) {
            std::swap(_heap, spareFrames);
            if (_heap.size() < 2 * inlineFrames) {
                _heap.resize(2 * inlineFrames);
            }
            std::copy(_inline, _inline + _size, _heap.begin());
        } else {
            _heap.resize(_heap.size() * 2);
        }
        _frames = _heap.data();
        _capacity = _heap.size();
    }

    static constexpr std::size_t inlineFrames = 64;
    RUN_FRAME _inline[inlineFrames];
    std::vector<RUN_FRAME> _heap;
    RUN_FRAME* _frames = _inline;
    std::size_t _capacity = inlineFrames;
    std::size_t _size = 0;
};

}  // namespace

void COMPOSITE::run_at(CONTROLER& controler, const BIT_BYTES& inputBits, BIT_BYTES& outputBits,
                       std::size_t& inIndex, std::size_t& outIndex) {
    // Nested composites are walked with a stack of frames rather than by recursion, so that the
    // depth of a macro file's nesting never costs the host's thread stack. The clocks come in
    // exactly the order of a depth-first walk: each call, repeat times in a row, in list order.
    RUN_STACK stack;
    RUN_FRAME* frame = stack.push(startOf(_calls));
    while (frame != nullptr) {
        if (frame->call == frame->end) {
            frame = stack.pop();
            continue;
        }
        MACRO* const called = frame->call->macro;
        if (--frame->repeatsLeft == 0) {
            ++frame->call;
            skipUnrepeated(*frame);
        }
        // Only a plain composite is walked here; any other macro, a class derived from COMPOSITE
        // included, runs through its own run_at.
        if (typeid(*called) == typeid(COMPOSITE)) {
            frame = stack.push(startOf(static_cast<COMPOSITE*>(called)->_calls));
        } else {
            called->run_at(controler, inputBits, outputBits, inIndex, outIndex);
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
