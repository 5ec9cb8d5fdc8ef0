// LINEPEEK run as a separate process on COM1 mapped to a pseudo-terminal whose master this
// program holds; keys go in through a pipe on its standard input, the screen comes back through
// a pipe on its standard output.
//   Idle: CPU time used over five quiet seconds.
//   KeyLatency: time from a key written to its byte arriving on the line.
//   Stream: 1 MB sent at full speed must be shown completely and in order while keys sent in
//   between still arrive.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cpu_time.h"

namespace {

using Clock = std::chrono::steady_clock;

// Owns one LINEPEEK process and its channels: the pseudo-terminal master, the key pipe and the
// screen pipe. A reader thread gathers the screen in text_, which is touched only under mutex_.
// Check ok() before use, since the constructor returns early when a step fails.
class Linepeek {
public:
    explicit Linepeek(bool control_lines) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            return;
        }
        char dir[] = "/tmp/linepeek-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            return;
        }
        // Set only once the directory exists, since the destructor removes the link and the
        // directory whenever dir_ is not empty.
        dir_ = dir;
        if (symlink(ptsname(master_), (dir_ + "/COM1").c_str()) != 0) {
            return;
        }
        int keys[2];
        int screen[2];
        if (pipe(keys) != 0 || pipe(screen) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(keys[0], STDIN_FILENO);
            dup2(screen[1], STDOUT_FILENO);
            close(keys[1]);
            close(screen[0]);
            setenv("COMPORT_DIR", dir_.c_str(), 1);
            // With control lines the null pointer ends the argument list early, so the program
            // gets five arguments; otherwise /NC is the sixth.
            const char* nc = control_lines ? nullptr : "/NC";
            execl(LINEPEEK_PATH, "LINEPEEK", "1", "115200", "8", "1", "0", nc,
                  static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves alone the exit handlers and buffered
            // output copied from the parent.
            _exit(127);
        }
        close(keys[0]);
        // With this copy closed the child holds the write end, so the reader meets end of file
        // when the child ends and the join in the destructor can finish.
        close(screen[1]);
        keys_ = keys[1];
        screen_ = screen[0];
        reader_ = std::thread([this] { ReadScreen(); });
        const char* ready = control_lines ? "buffull\n\n" : "Tx buffer size: ";
        ok_ = WaitForScreen(ready, 5000);
        std::lock_guard<std::mutex> lock(mutex_);
        start_ = text_.size();
        if (!control_lines) {
            // The ready text ends in mid-line here, so the session starts after the next newline:
            // with the text found at 100 and four digits after its 16 characters, the newline is
            // at 120 and start_ becomes 121.
            start_ = text_.find('\n', text_.find(ready)) + 1;
        }
    }

    // Asks the program to end with character 255 and gives it about five seconds (100 rounds of 50
    // ms) before killing it. The reader is joined before screen_ is closed, so the descriptor does
    // not go away under a running read.
    ~Linepeek() {
        if (pid_ > 0) {
            const char end = '\xFF';
            (void)!write(keys_, &end, 1);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                Drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // If the loop has already collected the child, this call returns -1, not 0, so the
            // kill is skipped and cannot hit a reused process number.
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        close(keys_);
        close(screen_);
        close(master_);
        if (!dir_.empty()) {
            unlink((dir_ + "/COM1").c_str());
            rmdir(dir_.c_str());
        }
    }

    bool ok() const { return ok_; }
    int master() const { return master_; }

    void Key(char key) const { (void)!write(keys_, &key, 1); }

    // Bytes that LINEPEEK wrote to the line, waiting up to `timeout_ms` for the first.
    std::string FromLine(int timeout_ms) const {
        std::string got;
        struct pollfd pfd {
            master_, POLLIN, 0
        };
        // One read of at most 256 bytes; what is left waits for the next call. A time-out or a
        // failed read gives an empty string.
        if (poll(&pfd, 1, timeout_ms) > 0) {
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) {
                got.assign(buf, static_cast<std::size_t>(n));
            }
        }
        return got;
    }

    // The screen since the session started.
    std::string Shown() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_.substr(std::min(start_, text_.size()));
    }

    // Polls every 5 ms until size bytes have come since start_; false means the time ran out.
    // Reaching the size says nothing about the content, which the caller compares itself.
    bool WaitForScreenSize(std::size_t size, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (text_.size() >= start_ + size) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Processor time (user and system) the program has used so far, in seconds.
    double CpuSeconds() const { return ProcessCpuSeconds(pid_); }

private:
    // Runs on reader_ until end of file or an error. The lock is taken only after read returns, so
    // waiting for output does not block Shown or the wait methods.
    void ReadScreen() {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(screen_, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(buf, static_cast<std::size_t>(n));
        }
    }

    bool WaitForScreen(const std::string& text, int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (text_.find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Whatever the program still writes to the line at its end is read, so it never blocks.
    void Drain() const {
        char buf[4096];
        struct pollfd pfd {
            master_, POLLIN, 0
        };
        // The zero time-out makes poll return at once. POLLIN is checked because poll also returns
        // above zero for a hang-up with nothing to read.
        while (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) &&
               read(master_, buf, sizeof buf) > 0) {
        }
    }

    int master_ = -1;
    int keys_ = -1;
    int screen_ = -1;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string dir_;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
    std::size_t start_ = 0;
};

void Idle(benchmark::State& state) {
    Linepeek lp(true);
    if (!lp.ok()) {
        state.SkipWithError("LINEPEEK did not start");
        return;
    }
    for (auto _ : state) {
        const double before = lp.CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
        // Share of one core: 0.05 s of processor time over 5 s of wall time gives 1.
        state.counters["cpu_percent"] = (lp.CpuSeconds() - before) / wall * 100.0;
    }
}
BENCHMARK(Idle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void KeyLatency(benchmark::State& state) {
    Linepeek lp(true);
    if (!lp.ok()) {
        state.SkipWithError("LINEPEEK did not start");
        return;
    }
    double worst = 0;
    int lost = 0;
    // Steps the pause after each key through 90, 143, 196, 249 and 37 ms, then over again.
    int sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        lp.Key('k');
        const std::string got = lp.FromLine(2000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Anything but exactly one k counts as lost, a time-out included, which also puts about
        // two seconds into worst.
        lost += got != "k";
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        // The next key comes at a random point of the program's 250 ms read wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 + 53 * (++sent % 5)));
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["lost_keys"] = lost;
}
BENCHMARK(KeyLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void Stream(benchmark::State& state) {
    const bool control_lines = state.range(0) != 0;
    constexpr std::size_t kSize = 1 << 20;
    // Shown as they are in both modes: printable text with control lines, every byte without.
    std::string data(kSize, '\0');
    for (std::size_t i = 0; i < kSize; ++i) {
        // Either the 95 values from 0x20 to 0x7E in turn, or steps of 7 modulo 256 (0, 7, 14 and
        // so on): 7 shares no factor with 256, so each run of 256 bytes holds every value once.
        data[i] = control_lines ? static_cast<char>(0x20 + i % 95) : static_cast<char>(i * 7 % 256);
    }
    for (auto _ : state) {
        Linepeek lp(control_lines);
        if (!lp.ok()) {
            state.SkipWithError("LINEPEEK did not start");
            return;
        }
        const auto start = Clock::now();
        std::atomic<bool> done{false};
        std::thread writer([&] {
            std::size_t sent = 0;
            while (sent < data.size()) {
                const ssize_t n = write(lp.master(), data.data() + sent,
                                        std::min<std::size_t>(4096, data.size() - sent));
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            // Set after a failed write too, so the key loop below ends in either case.
            done = true;
        });
        // Keys typed while the data streams in.
        int keys_sent = 0;
        int keys_served = 0;
        while (!done) {
            lp.Key('k');
            ++keys_sent;
            const std::string got = lp.FromLine(2000);
            // One read can return several keys, so they are counted rather than taken as one per
            // call.
            keys_served += static_cast<int>(std::count(got.begin(), got.end(), 'k'));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        writer.join();
        // Bytes that write accepted may still be on their way to the screen, so the measured time
        // runs on until they are shown.
        const bool complete = lp.WaitForScreenSize(kSize, 120000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        const std::string shown = lp.Shown();
        // Compares just the first kSize bytes, so later output does not matter; a time-out gives 0
        // without comparing.
        state.counters["all_shown_in_order"] = complete && shown.compare(0, kSize, data) == 0;
        state.counters["keys_sent"] = keys_sent;
        state.counters["keys_served"] = keys_served;
        state.SetBytesProcessed(static_cast<int64_t>(kSize));
    }
}
BENCHMARK(Stream)
    ->ArgName("control_lines")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
