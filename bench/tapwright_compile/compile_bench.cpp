// Compile speed of a large macro file and the heap it needs at its peak, per vector word.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "generated_file.h"
#include "tapwright/building_actions.h"
#include "tapwright/macro.h"

namespace {

// Heap bytes held through operator new, and the most held at once since the last reset.
std::size_t heldBytes = 0;
std::size_t peakBytes = 0;

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    heldBytes += malloc_usable_size(block);
    if (heldBytes > peakBytes) {
        peakBytes = heldBytes;
    }
    return block;
}

void release(void* block) {
    if (block != nullptr) {
        heldBytes -= malloc_usable_size(block);
        std::free(block);
    }
}

constexpr std::size_t vectorWords = 1000000;

// One primitive of a million vector words, as a generator of test patterns would write it (no
// word of digits only: that would be a number).
std::string generatedFile() {
    static const char* const words[] = {"XX01", ".101", "X.11", "0X10", "x100", "XX11"};
    std::string text = "PRIMITIVE pattern RUN_TEST_IDLE RUN_TEST_IDLE\n";
    for (std::size_t i = 0; i < vectorWords; ++i) {
        text += words[i % 6];
        text += (i % 16 == 15) ? '\n' : ' ';
    }
    return text;
}

void compileOnce(const char* path, std::vector<MACRO*>& macros) {
    P_compile(path, macros);
    if (macros.size() != 1 ||
        static_cast<const PRIMITIVE*>(macros[0])->vectors.size() != vectorWords) {
        std::abort();
    }
}

void BM_CompileMillionVectorWords(benchmark::State& state) {
    static const GeneratedFile file(generatedFile());
    std::size_t peakPerVector = 0;
    for (auto _ : state) {
        std::vector<MACRO*> macros;
        macros.reserve(1);
        const std::size_t before = heldBytes;
        peakBytes = heldBytes;
        compileOnce(file.path(), macros);
        peakPerVector = (peakBytes - before) / vectorWords;
        state.PauseTiming();
        delete macros[0];
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["peak_heap_bytes_per_vector"] = static_cast<double>(peakPerVector);
}
BENCHMARK(BM_CompileMillionVectorWords)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}

BENCHMARK_MAIN();
