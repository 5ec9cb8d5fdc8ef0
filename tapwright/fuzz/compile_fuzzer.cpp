// Compiles arbitrary bytes as a macro file. The compiler reads files only, so each input goes
// through an in-memory file of this process's own, reopened by its /proc path.
#include <sys/mman.h>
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
int inputFd = -1;
std::string inputPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputFd = memfd_create("macro_file", 0);
    if (inputFd < 0) {
        std::abort();
    }
    inputPath = "/proc/self/fd/" + std::to_string(inputFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(inputFd, 0) != 0 ||
        pwrite(inputFd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }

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
