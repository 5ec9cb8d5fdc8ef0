// Over one pseudo-terminal pair: how long a byte written on the master takes to come out
// of RxChar, and how RxBlock's throughput compares with a plain read() loop on the same pty.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "pty_port.h"
#include "serial/serial_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kTransfer = 32u << 20;
constexpr size_t kChunk = 8192;  // what the updater asks for per RxBlock

double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

// Microseconds from a byte written on the master until `receive` returns it.
template <typename Receive>
void MeasureLatency(benchmark::State& state, kit_test::PtyPort& pty, Receive receive) {
    std::vector<double> samples;
    const uint8_t byte = 0x5A;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (write(pty.master_fd(), &byte, 1) != 1 || receive() != byte) {
            state.SkipWithError("byte lost");
            break;
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        samples.push_back(elapsed.count() * 1e6);
    }
    if (!samples.empty()) {
        state.counters["median_us"] = Percentile(samples, 0.5);
        state.counters["p99_us"] = Percentile(samples, 0.99);
    }
}

void BM_RxCharLatency(benchmark::State& state) {
    kit_test::PtyPort pty(1);
    if (OpenCOM(1, 115200, 8, 1, 0) != 1) {
        state.SkipWithError(ComMsg);
        return;
    }
    MeasureLatency(state, pty, [] { return RxChar(); });
    ReleaseCOM();
}
BENCHMARK(BM_RxCharLatency)->UseManualTime()->Iterations(20000);

// The same path with a plain blocking read(), as the floor the pty itself sets.
void BM_PlainReadLatency(benchmark::State& state) {
    kit_test::PtyPort pty(1);
    MeasureLatency(state, pty, [&] {
        uint8_t byte = 0;
        return read(pty.slave_fd(), &byte, 1) == 1 ? static_cast<int>(byte) : -1;
    });
}
BENCHMARK(BM_PlainReadLatency)->UseManualTime()->Iterations(20000);

// Seconds to receive kTransfer bytes with `receive` while a thread writes them on the master.
template <typename Receive>
double TimeTransfer(kit_test::PtyPort& pty, Receive receive) {
    std::vector<uint8_t> out(65536, 0xA5);
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < kTransfer) {
            // Give up when the reader stopped taking bytes.
            pollfd p{pty.master_fd(), POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0) {
                return;
            }
            const ssize_t n =
                write(pty.master_fd(), out.data(), std::min(out.size(), kTransfer - sent));
            if (n <= 0) {
                return;
            }
            sent += static_cast<size_t>(n);
        }
    });
    std::vector<uint8_t> in(kChunk);
    size_t got = 0;
    const auto start = Clock::now();
    while (got < kTransfer) {
        const long n = receive(in.data());
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    writer.join();
    return got == kTransfer ? elapsed.count() : -1.0;
}

void BM_RxBlockVersusRead(benchmark::State& state) {
    kit_test::PtyPort pty(1);
    double block_seconds = 0;
    double read_seconds = 0;
    for (auto _ : state) {
        // Plain blocking read() loop on the pty's slave, one byte enough to return.
        termios raw{};
        tcgetattr(pty.slave_fd(), &raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(pty.slave_fd(), TCSANOW, &raw);
        const double plain = TimeTransfer(pty, [&](uint8_t* buffer) {
            return static_cast<long>(read(pty.slave_fd(), buffer, kChunk));
        });
        if (OpenCOM(1, 115200, 8, 1, 0) != 1) {
            state.SkipWithError(ComMsg);
            return;
        }
        const double block = TimeTransfer(pty, [](uint8_t* buffer) {
            return static_cast<long>(RxBlock(buffer, static_cast<uint16_t>(kChunk)));
        });
        ReleaseCOM();
        if (plain <= 0 || block <= 0) {
            state.SkipWithError("transfer incomplete");
            return;
        }
        read_seconds += plain;
        block_seconds += block;
        state.SetIterationTime(block);
    }
    const double mib =
        static_cast<double>(kTransfer) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["rxblock_MiBps"] = mib / block_seconds;
    state.counters["read_MiBps"] = mib / read_seconds;
    state.counters["ratio"] = read_seconds / block_seconds;
    state.SetBytesProcessed(static_cast<int64_t>(kTransfer) * state.iterations());
}
BENCHMARK(BM_RxBlockVersusRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
