// Compiles arbitrary bytes as a macro file. The compiler reads files only, so each input goes
// through a file of this process's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tapwright/building_actions.h"
#include "tapwright/errors.h"
#include "tapwright/macro.h"

namespace {
std::string inputPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* directory = std::getenv("TMPDIR");
    inputPath = std::string(directory != nullptr ? directory : "/tmp") + "/fuzz_tapwright." +
                std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (file == nullptr) {
        std::abort();
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::vector<MACRO*> macros;
    try {
        P_compile(inputPath.c_str(), macros);
    } catch (const EXCEPTION&) {
        // Building errors are an expected outcome of arbitrary text.
    }
    for (MACRO* macro : macros) {
        delete macro;
    }
    return 0;
}
