// The controller's macro side: the singleton, loading a macro file, looking macros up and running
// one with its checks.
#include <cassert>
#include <cstdint>

#include "tapwright/building_actions.h"
#include "tapwright/controler.h"
#include "tapwright/errors.h"
#include "tapwright/macro.h"

namespace {
CONTROLER* theControler = nullptr;
}

// Creates the controller on the first call and returns that same object afterwards. No lock guards
// the creation, so calls must not overlap.
CONTROLER* CONTROLER::instance() {
    if (theControler == nullptr) {
        theControler = new CONTROLER();
    }
    return theControler;
}

int CONTROLER::load(const char* path) {
    // The old macros are gone before the new file is opened, whatever happens to it.
    destroy_macros();
    P_compile(path, _macros, _byName, _names);
    // A syntax error does not throw, so this can be the count of the macros completed before it.
    return static_cast<int>(_macros.size());
}

int CONTROLER::load_macros(const char* path, MACRO_BINDING* table) {
    const int count = load(path);
    for (MACRO_BINDING* binding = table; binding->macroName != nullptr; ++binding) {
        binding->boundMacro = find_macro(binding->macroName);
        // The first missing name ends the binding: earlier entries stay bound, this one is null,
        // later ones are untouched, and the new macros stay loaded. Bound pointers last until the
        // next load deletes the macros.
        if (binding->boundMacro == nullptr) {
            throw ERROR("CONTROLER::load_macros", "%s is not defined in %s", binding->macroName,
                        path);
        }
    }
    return count;
}

MACRO* CONTROLER::find_macro(const char* name) const {
    assert(name != NULL);
    if (name == nullptr) {
        return nullptr;
    }
    // Answers as a walk of _macros comparing names in order would, without the walk.
    _byName.follow();
    return _byName.find(name);
}

MACRO* CONTROLER::get_macro(const unsigned& index) const {
    assert(index < _macros.size());
    return _macros[index];
}

void CONTROLER::run_macro(MACRO* ptMacro, const BIT_BYTES& inputBits, BIT_BYTES& outputBits) {
    assert(ptMacro != NULL);
    // An UNDEFINED start state accepts any tracked state. A new controller tracks UNDEFINED
    // itself, so a macro that names a start state is refused then.
    if (ptMacro->startState != UNDEFINED && ptMacro->startState != _tapState) {
        throw ERROR("CONTROLER::run_macro",
                    "Can not run macro %s now (tap controler must be reset)", ptMacro->name);
    }
    // Sizes must match exactly, because run_at indexes both buffers without checking bounds.
    // Comparing in 64 bits keeps a huge size from being cut down to a matching count.
    if (static_cast<std::int64_t>(inputBits.size()) != ptMacro->inputs) {
        throw ERROR("CONTROLER::run_macro",
                    "Can not run macro %s now (expected inputs: %d, buffer inputs: %d)",
                    ptMacro->name, ptMacro->inputs, static_cast<int>(inputBits.size()));
    }
    if (static_cast<std::int64_t>(outputBits.size()) != ptMacro->outputs) {
        throw ERROR("CONTROLER::run_macro",
                    "Can not run macro %s now (expected outputs: %d, buffer outputs: %d)",
                    ptMacro->name, ptMacro->outputs, static_cast<int>(outputBits.size()));
    }
    ptMacro->run(*this, inputBits, outputBits);
    // Checked only after the clocks have gone out, so on this error outputBits is already filled
    // and the tracked state stays where the run left it.
    if (_tapState != ptMacro->endState) {
        throw ERROR("CONTROLER::run_macro",
                    "Macro %s did not read the expected state (expected tapstate: %s, real "
                    "tapstate: %s)",
                    ptMacro->name, state_name(ptMacro->endState), state_name(_tapState));
    }
}
