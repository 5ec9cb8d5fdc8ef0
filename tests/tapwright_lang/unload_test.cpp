// A host that closes the library and opens it again: the library is never unloaded, so the host
// finds the macros of its last load again, however deep the composites it ran, and cycles of
// open, load and close hold no more memory than one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "jtag_sim.h"
#include "macro_file.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own allocator, which glibc's figures do not see (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using tapwright_test::MacroFile;

struct Library {
    void* handle;
    int (*load)(char* const path);
    int (*run)(char* const name, unsigned int input, unsigned int* output);
};

// Null members when the library cannot be opened or lacks an entry point.
Library open() {
    Library library{dlopen(TAPWRIGHT_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL), nullptr, nullptr};
    if (library.handle != nullptr) {
        library.load =
            reinterpret_cast<decltype(Library::load)>(dlsym(library.handle, "_Z13JtagLoadMacroPc"));
        library.run = reinterpret_cast<decltype(Library::run)>(
            dlsym(library.handle, "_Z12JtagRunMacroPcjPj"));
    }
    return library;
}

bool runs(const Library& library, std::string name) {
    return library.run != nullptr && library.run(name.data(), 0, nullptr) == 1;
}

bool loads(const Library& library, const char* path) {
    std::string text = path;
    return library.load != nullptr && library.load(text.data()) == 1;
}

// Whether the library is still in the process, without loading it.
bool stillLoaded() {
    void* handle = dlopen(TAPWRIGHT_SIM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// A one-clock primitive m0 and composites m1 to mLevels, each calling the one before it: m1
// nests one level, mLevels as many as levels. TMS stays low, so every macro runs again and again
// from the unknown TAP state.
std::string nestedFile(int levels) {
    std::string text = "PRIMITIVE m0 UNDEFINED UNDEFINED .101\n";
    for (int i = 1; i <= levels; ++i) {
        text += "COMPOSITE m" + std::to_string(i) + " UNDEFINED UNDEFINED m" +
                std::to_string(i - 1) + " 1\n";
    }
    return text;
}

// Primitives of 20 clocks with TMS low and long names, m0_ to m(count - 1)_ each followed by
// as many further underscores.
std::string primitivesFile(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "PRIMITIVE m" + std::to_string(i) + std::string(120, '_') + " UNDEFINED UNDEFINED";
        for (int j = 0; j < 20; ++j) {
            text += " .101";
        }
        text += '\n';
    }
    return text;
}

// Heap bytes the process holds, as its allocator counts them.
std::size_t heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

TEST(UnloadDeathTest, MacrosOfTheLastLoadSurviveACloseWhateverTheDepthRun) {
    // Each case in a process of its own: the library must not have been opened before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MacroFile file(nestedFile(100));
    for (const char* ranBeforeClose : {"m1", "m100"}) {
        SCOPED_TRACE(ranBeforeClose);
        EXPECT_EXIT(
            {
                Library first = open();
                const bool ran = loads(first, file.path()) && runs(first, ranBeforeClose);
                dlclose(first.handle);
                const bool kept = stillLoaded();
                const Library again = open();
                const bool found = runs(again, "m100") && runs(again, "m1");
                std::exit((ran ? 0 : 1) | (kept ? 0 : 2) | (found ? 0 : 4));
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(UnloadDeathTest, CyclesOfOpenLoadRunCloseHoldNoMoreThanOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Names that take a good part of what a load holds: they go with the macros that bear them.
    const MacroFile file(primitivesFile(1000));
    EXPECT_EXIT(
        {
            const auto cycle = [&file] {
                Library library = open();
                const bool ran =
                    loads(library, file.path()) && runs(library, "m1" + std::string(120, '_'));
                dlclose(library.handle);
                jtag_sim::clear_accesses();
                return ran;
            };
            const std::size_t before = heldBytes();
            bool ran = cycle();
            const std::size_t afterOne = heldBytes();
            for (int i = 0; i < 10; ++i) {
                ran = cycle() && ran;
            }
            const std::size_t afterEleven = heldBytes();
            // Ten more loads may add an eighth of what one holds at the most.
            const std::size_t oneLoad = afterOne - before;
            const bool flat = afterEleven < afterOne + oneLoad / 8;
            if (!flat) {
                std::fprintf(stderr, "one load %zu bytes, ten more %zu bytes\n", oneLoad,
                             afterEleven - afterOne);
            }
            std::exit((ran ? 0 : 1) | (flat ? 0 : 2) | (oneLoad > 300000 ? 0 : 4));
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
