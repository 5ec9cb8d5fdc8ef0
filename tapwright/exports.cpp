#include "tapwright/exports.h"

#include <cstdio>
#include <cstring>

#include "tapwright/bit_conversions.h"
#include "tapwright/controler.h"
#include "tapwright/errors.h"
#include "tapwright/macro.h"

namespace {

// The text of the last failure; nothing ever clears it.
char lastError[480];

void keepError(const EXCEPTION& error) {
    std::snprintf(lastError, sizeof lastError, "(%s) %s", error.where(), error.message());
}

}  // namespace

int JtagLoadMacro(char* const path) {
    try {
        CONTROLER::instance()->load(path);
        return 1;
    } catch (const EXCEPTION& error) {
        keepError(error);
        return 0;
    }
}

int JtagRunMacro(char* const name, unsigned int input, unsigned int* output) {
    CONTROLER* controler = CONTROLER::instance();
    // A null name fails like an unknown one instead of stopping the host on an assertion.
    MACRO* macro = name != nullptr ? controler->find_macro(name) : nullptr;
    if (macro == nullptr) {
        std::snprintf(lastError, sizeof lastError, "(JtagRunMacro) macro: %s not found",
                      name != nullptr ? name : "(null)");
        return 0;
    }
    BIT_BYTES inputBits(static_cast<std::size_t>(macro->inputs), 0);
    BIT_BYTES outputBits(static_cast<std::size_t>(macro->outputs), 0);
    int_to_bits(inputBits.data(), inputBits.data() + inputBits.size(), input, true);
    try {
        controler->run_macro(macro, inputBits, outputBits);
    } catch (const EXCEPTION& error) {
        keepError(error);
        return 0;
    }
    // A host that passes no output word wants none; writing through null would end it.
    if (macro->outputs > 0 && output != nullptr) {
        *output = bits_to_int(outputBits, true);
    }
    return 1;
}

void JtagGetLastError(char* buffer, unsigned int length) {
    if (length == 0 || buffer == nullptr) {
        return;
    }
    const std::size_t size = std::strlen(lastError);
    const std::size_t copied = size < length ? size : length - 1;
    std::memcpy(buffer, lastError, copied);
    buffer[copied] = '\0';
}
