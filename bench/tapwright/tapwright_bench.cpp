/*
 * Times run() on macros built in memory: one long scan, a short scan repeated, and composites
 * nested many levels deep. Each benchmark fills a primitive through add_scan, wraps it in
 * composites where needed and hands the outermost macro to run_timed. That function makes the bit
 * buffers, repeats the run and fails the benchmark if the allocation count moved, unless the
 * caller allows it. Composites are given their inner macros by address, so those stay alive until
 * the timing ends.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "tapwright/controler.h"
#include "tapwright/macro.h"

namespace {

class BENCH_CONTROLER : public CONTROLER {
public:
    BENCH_CONTROLER() = default;
};

// A shift of n bits in SHIFT_DR that takes TDI from the inputs and captures every TDO, with
// one loop-back clock in every eight, as long scans are written.
void add_scan(PRIMITIVE& primitive, int n) {
    for (int i = 0; i < n; ++i) {
        VECTOR v{};
        v.aux = true;
        // TMS is high on the last bit only, which leaves the shift state as the final bit goes
        // through; with n of 1 the single vector has it set.
        v.tms = i == n - 1;
        v.capture = true;
        v.tdiSource = i % 8 == 7 ? TDI_LOOPBACK : TDI_INPUT;
        primitive.add_vector(v);
    }
}

void run_timed(benchmark::State& state, MACRO& macro, CONTROLER& controler, int64_t clocks,
               bool mayAllocate = false) {
    // The sizes come from the macro's own counts, so its vectors must be added before this call.
    BIT_BYTES inputBits(static_cast<std::size_t>(macro.inputs), 1);
    BIT_BYTES outputBits(static_cast<std::size_t>(macro.outputs), 0);
    // Read after the buffers are made, so that building them is not counted as part of a run.
    const unsigned long before = allocation_count();
    for (auto _ : state) {
        macro.run(controler, inputBits, outputBits);
        benchmark::DoNotOptimize(outputBits.data());
        benchmark::ClobberMemory();
    }
    const unsigned long made = allocation_count() - before;
    state.counters["allocations_per_run"] =
        benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
    if (made != 0 && !mayAllocate) {
        state.SkipWithError("a run allocated memory");
    }
    state.SetItemsProcessed(state.iterations() * clocks);
    // Rate and invert together give time per clock: 1000 runs of 4096 clocks in 0.04096 s come out
    // as 10 ns.
    state.counters["ns_per_clock"] =
        benchmark::Counter(static_cast<double>(state.iterations() * clocks),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PrimitiveRun(benchmark::State& state) {
    const int clocks = static_cast<int>(state.range(0));
    BENCH_CONTROLER controler;
    PRIMITIVE scan("scan", UNDEFINED, UNDEFINED);
    add_scan(scan, clocks);
    run_timed(state, scan, controler, clocks);
}
BENCHMARK(BM_PrimitiveRun)->Arg(4096)->Arg(65536);

void BM_CompositeRun(benchmark::State& state) {
    const int clocks = 32;
    const uint32_t repeat = static_cast<uint32_t>(state.range(0));
    BENCH_CONTROLER controler;
    PRIMITIVE word("word", UNDEFINED, UNDEFINED);
    add_scan(word, clocks);
    COMPOSITE block("block");
    block.add_macro(&word, repeat);
    // 32 clocks repeated 128 times make 4096, the same as the smaller primitive run, so the two
    // times per clock can be compared.
    run_timed(state, block, controler, int64_t{clocks} * repeat);
}
BENCHMARK(BM_CompositeRun)->Arg(128);

// A composite nested levels deep around a one-clock primitive, as a generator could write it:
// the cost of each level of nesting.
void BM_DeepCompositeRun(benchmark::State& state) {
    const auto levels = static_cast<std::size_t>(state.range(0));
    BENCH_CONTROLER controler;
    PRIMITIVE clock("clock", UNDEFINED, UNDEFINED);
    add_scan(clock, 1);
    // Owns the levels. Growing the vector moves the pointers, not the composites, so the address
    // in inner stays valid.
    std::vector<std::unique_ptr<COMPOSITE>> nest;
    MACRO* inner = &clock;
    for (std::size_t i = 0; i < levels; ++i) {
        nest.push_back(std::make_unique<COMPOSITE>("level"));
        nest.back()->add_macro(inner, 1);
        inner = nest.back().get();
    }
    run_timed(state, *inner, controler, 1, true);
    state.counters["ns_per_level"] =
        benchmark::Counter(static_cast<double>(state.iterations() * levels),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeepCompositeRun)->Arg(16)->Arg(1000)->Arg(50000)->Arg(200000);

}  // namespace

BENCHMARK_MAIN();
