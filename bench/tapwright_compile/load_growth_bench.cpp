// Load time of generated macro files as they grow, where a tool that writes macro files could make
// them large: many composites that call one another by name, and one very long vector word.
// Each should grow in proportion to the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated_file.h"
#include "tapwright/building_actions.h"
#include "tapwright/macro.h"

namespace {

// Loads the file and checks that it gave the expected number of macros; the macros are deleted
// outside the timing.
void loadTimed(benchmark::State& state, const GeneratedFile& file, std::size_t expectedMacros) {
    for (auto _ : state) {
        std::vector<MACRO*> macros;
        P_compile(file.path(), macros);
        state.PauseTiming();
        if (macros.size() != expectedMacros) {
            std::abort();
        }
        for (MACRO* macro : macros) {
            delete macro;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

// A primitive and then count - 1 composites, each calling the one defined just before it: every
// call names the newest macro of the file.
void BM_LoadChainedComposites(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::string text = "PRIMITIVE m0 UNDEFINED UNDEFINED .101\n";
    for (std::size_t i = 1; i < count; ++i) {
        text += "COMPOSITE m" + std::to_string(i) + " UNDEFINED UNDEFINED m" +
                std::to_string(i - 1) + " 1\n";
    }
    const GeneratedFile file(text);
    loadTimed(state, file, count);
    state.counters["ns_per_macro"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadChainedComposites)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// One primitive whose only vector word is bytes long (only its first four characters count).
void BM_LoadOneLongWord(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::string text = "PRIMITIVE long UNDEFINED UNDEFINED X";
    text.append(bytes - 1, '1');
    text += '\n';
    const GeneratedFile file(text);
    loadTimed(state, file, 1);
    state.counters["ns_per_byte"] =
        benchmark::Counter(static_cast<double>(state.iterations() * file.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadOneLongWord)
    ->RangeMultiplier(4)
    ->Range(1 << 20, 1 << 24)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
