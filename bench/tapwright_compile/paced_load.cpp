// A host program's load of one long token through a pipe whose writer sends it in paced pieces,
// with or without a timer that signals the host (its handler installed without SA_RESTART, as
// many hosts do). The load should take about the same time either way: prints its wall time.
//
//   tapwright_paced_load [--mib 64] [--piece-mib 1] [--pace-ms 20] [--timer-us 1000]
//                        [--token comment|word]
//
// A comment token is a line comment of that size, a word token one vector word of it. A timer of
// 0 microseconds means no timer.
#include <dlfcn.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Options {
    long mib = 64;
    long pieceMib = 1;
    long paceMs = 20;
    long timerUs = 1000;
    bool word = false;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: tapwright_paced_load [--mib N] [--piece-mib N] [--pace-ms N] "
                 "[--timer-us N] [--token comment|word]\n");
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--token") {
            if (value != "comment" && value != "word") {
                usage();
            }
            options.word = value == "word";
            continue;
        }
        const long number = std::strtol(value.c_str(), nullptr, 10);
        if (name == "--mib" && number > 0) {
            options.mib = number;
        } else if (name == "--piece-mib" && number > 0) {
            options.pieceMib = number;
        } else if (name == "--pace-ms" && number >= 0) {
            options.paceMs = number;
        } else if (name == "--timer-us" && number >= 0) {
            options.timerUs = number;
        } else {
            usage();
        }
    }
    if (argc % 2 == 0) {
        usage();
    }
    return options;
}

std::atomic<long> signalsTaken{0};

void countSignal(int) {
    signalsTaken.fetch_add(1);
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) {
            std::perror("write");
            std::exit(1);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The file: the token of the given size, then a primitive p, sent piece by piece at the pace.
void writeFile(int fd, const Options& options) {
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, nullptr);  // the timer's signals are the host's

    const std::string start = options.word ? "PRIMITIVE long UNDEFINED UNDEFINED X" : "//";
    const std::string end = "\nPRIMITIVE p UNDEFINED UNDEFINED .101\n";
    const std::size_t tokenBytes = static_cast<std::size_t>(options.mib) << 20;
    const std::size_t pieceBytes = static_cast<std::size_t>(options.pieceMib) << 20;
    const std::string piece(pieceBytes, '1');
    writeAll(fd, start.data(), start.size());
    auto next = std::chrono::steady_clock::now();
    for (std::size_t sent = start.size(); sent < tokenBytes;) {
        const std::size_t size = std::min(pieceBytes, tokenBytes - sent);
        writeAll(fd, piece.data(), size);
        sent += size;
        next += std::chrono::milliseconds(options.paceMs);
        std::this_thread::sleep_until(next);
    }
    writeAll(fd, end.data(), end.size());
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    void* library = dlopen(TAPWRIGHT_SIM_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto load = reinterpret_cast<int (*)(char* const)>(dlsym(library, "_Z13JtagLoadMacroPc"));
    auto run = reinterpret_cast<int (*)(char* const, unsigned int, unsigned int*)>(
        dlsym(library, "_Z12JtagRunMacroPcjPj"));
    if (load == nullptr || run == nullptr) {
        std::fprintf(stderr, "entry points missing\n");
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = countSignal;  // no SA_RESTART
    sigaction(SIGALRM, &action, nullptr);

    int ends[2];
    if (pipe(ends) != 0) {
        std::perror("pipe");
        return 1;
    }
    std::thread writer(writeFile, ends[1], options);

    itimerval tick{};
    tick.it_interval.tv_usec = options.timerUs % 1000000;
    tick.it_interval.tv_sec = options.timerUs / 1000000;
    tick.it_value = tick.it_interval;
    setitimer(ITIMER_REAL, &tick, nullptr);
    const auto started = std::chrono::steady_clock::now();
    std::string path = "/dev/fd/" + std::to_string(ends[0]);
    const int loaded = load(path.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    writer.join();

    char p[] = "p";
    if (loaded != 1 || run(p, 0, nullptr) != 1) {
        std::fprintf(stderr, "the load failed\n");
        return 1;
    }
    std::printf("%ld MiB %s in %ld MiB pieces every %ld ms, timer %ld us: %.2f s, %ld signals\n",
                options.mib, options.word ? "word" : "comment", options.pieceMib, options.paceMs,
                options.timerUs, took.count(), signalsTaken.load());
    return 0;
}
