// A host's calls by name as the number of loaded macros grows: each macro run once through the
// exported entry point, and one load that binds every name. The time per call should not grow
// with the number of macros.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "generated_file.h"
#include "tapwright/controler.h"
#include "tapwright/exports.h"

namespace {

class BENCH_CONTROLER : public CONTROLER {
public:
    BENCH_CONTROLER() = default;
};

// Names as a generator of test sequences might give them: long, alike, and differing only at
// the end, so that comparing one name with another reads most of it.
std::vector<std::string> macroNames(std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back("board_a_step_" + std::to_string(i));
    }
    return names;
}

// One primitive of one clock under each name; each runs from any state.
std::string macroFile(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "PRIMITIVE " + name + " UNDEFINED UNDEFINED .101\n";
    }
    return text;
}

// Loads `count` macros through the exported entry point; their names, in file order.
std::vector<std::string> loadMacros(std::size_t count) {
    std::vector<std::string> names = macroNames(count);
    const GeneratedFile file(macroFile(names));
    if (JtagLoadMacro(const_cast<char*>(file.path())) != 1) {
        std::abort();
    }
    return names;
}

void perMacro(benchmark::State& state, std::size_t count, const char* counter) {
    state.counters[counter] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration runs every loaded macro once, in file order, by name: each call touches a macro,
// a name and a look-up entry of its own, so with many macros most of them come from memory.
void BM_RunEachMacroOnceByName(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> names = loadMacros(count);
    for (auto _ : state) {
        for (std::string& name : names) {
            if (JtagRunMacro(name.data(), 0, nullptr) != 1) {
                std::abort();
            }
        }
    }
    perMacro(state, count, "time_per_call");
}
BENCHMARK(BM_RunEachMacroOnceByName)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

// The same number of calls, all to the file's last macro, where a walk through the list would
// cost most: what stays when every call finds its macro and the look-up entry in the caches.
void BM_RunLastMacroByName(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> names = loadMacros(count);
    std::string& last = names.back();
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            if (JtagRunMacro(last.data(), 0, nullptr) != 1) {
                std::abort();
            }
        }
    }
    perMacro(state, count, "time_per_call");
}
BENCHMARK(BM_RunLastMacroByName)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

// One load whose binding table names every macro of the file, and the same load without a table:
// the difference is the cost of the bindings.
void BM_LoadMacrosBindingEveryName(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> names = macroNames(count);
    const GeneratedFile file(macroFile(names));
    std::vector<MACRO_BINDING> table;
    for (const std::string& name : names) {
        table.push_back(MACRO_BINDING{0, name.c_str(), nullptr});
    }
    table.push_back(MACRO_BINDING{0, nullptr, nullptr});
    BENCH_CONTROLER controler;
    for (auto _ : state) {
        if (controler.load_macros(file.path(), table.data()) != static_cast<int>(count)) {
            std::abort();
        }
    }
    perMacro(state, count, "time_per_macro");
}
BENCHMARK(BM_LoadMacrosBindingEveryName)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond);

void BM_LoadAlone(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const GeneratedFile file(macroFile(macroNames(count)));
    BENCH_CONTROLER controler;
    for (auto _ : state) {
        if (controler.load(file.path()) != static_cast<int>(count)) {
            std::abort();
        }
    }
    perMacro(state, count, "time_per_macro");
}
BENCHMARK(BM_LoadAlone)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
