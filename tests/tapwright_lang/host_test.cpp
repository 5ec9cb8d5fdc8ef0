// A host program's view of the library: loaded with dlopen, entered through the three exported
// names, driving the simulated parallel port that this test shares with it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jtag_sim.h"
#include "macro_file.h"

namespace {

using tapwright_test::exampleMacros;
using tapwright_test::MacroFile;
using tapwright_test::MadeFiles;

struct Library {
    int (*load)(char* const path);
    int (*run)(char* const name, unsigned int input, unsigned int* output);
    void (*lastError)(char* buffer, unsigned int length);
};

template <class Function>
Function bind(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        ADD_FAILURE() << name << " not exported";
    }
    return reinterpret_cast<Function>(symbol);
}

const Library& library() {
    static const Library bound = [] {
        void* handle = dlopen(TAPWRIGHT_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << dlerror();
            std::abort();
        }
        return Library{bind<decltype(Library::load)>(handle, "_Z13JtagLoadMacroPc"),
                       bind<decltype(Library::run)>(handle, "_Z12JtagRunMacroPcjPj"),
                       bind<decltype(Library::lastError)>(handle, "_Z16JtagGetLastErrorPcj")};
    }();
    return bound;
}

int load(std::string path) {
    testing::internal::CaptureStderr();
    const int result = library().load(path.data());
    testing::internal::GetCapturedStderr();
    return result;
}

int run(std::string name, unsigned int input, unsigned int* output) {
    return library().run(name.data(), input, output);
}

std::string lastError() {
    char buffer[512];
    library().lastError(buffer, sizeof buffer);
    return buffer;
}

std::string repeated(const char* word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(" ") + word;
    }
    return text;
}

// Five clocks with TMS high put any TAP into TEST_LOGIC_RESET, where TMS high keeps it.
const std::string toReset = repeated(".111", 5);

class Host : public testing::Test {
protected:
    void SetUp() override { jtag_sim::reset(); }
    void TearDown() override {
        jtag_sim::attach(nullptr);
        jtag_sim::reset();
    }
};

std::vector<std::string> exportedNames(const char* path) {
    std::vector<std::string> names;
    FILE* nm = popen((std::string("nm -D --defined-only ") + path).c_str(), "r");
    char line[512];
    while (nm != nullptr && std::fgets(line, sizeof line, nm) != nullptr) {
        char name[512];
        if (std::sscanf(line, "%*s %*s %511s", name) == 1) {
            names.push_back(name);
        }
    }
    EXPECT_EQ(pclose(nm), 0);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Exports, ExactlyTheThreeEntryPoints) {
    const std::vector<std::string> expected = {"_Z12JtagRunMacroPcjPj", "_Z13JtagLoadMacroPc",
                                               "_Z16JtagGetLastErrorPcj"};
    EXPECT_EQ(exportedNames(TAPWRIGHT_LIBRARY), expected);
    EXPECT_EQ(exportedNames(TAPWRIGHT_SIM_LIBRARY), expected);
}

TEST(HostDeathTest, FirstCallsOfAProcess) {
    // A process of its own, so that nothing has been loaded or has failed yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            jtag_sim::reset();
            const bool emptyBefore = lastError().empty();
            // Reading the last error does not create the controller; the first run does, and
            // the controller's creation sets the port's mode once.
            const bool noController = jtag_sim::accesses().empty();
            unsigned int output = 99;
            const bool failed = run("reset", 0, &output) == 0;
            const bool text = lastError() == "(JtagRunMacro) macro: reset not found";
            const bool created =
                jtag_sim::accesses() == std::vector<jtag_sim::Access>{jtag_sim::written(0x77A, 0)};
            // Later calls reach the same controller: the mode is not set again.
            run("reset", 0, &output);
            const bool once = jtag_sim::accesses().size() == 1;
            const bool all =
                emptyBefore && noController && failed && text && output == 99 && created && once;
            std::exit(all ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HostDeathTest, UnreadableMacroFileEndsTheProcessWithStatus2) {
    // Opens, but its first read fails (address 0 of the process is never mapped).
    char unreadable[] = "/proc/self/mem";
    EXPECT_EXIT(library().load(unreadable), testing::ExitedWithCode(2),
                "input in flex scanner failed\n");
}

// A macro file that is no regular file: the path a host passes, the writing end's opening (on
// the writer's thread, since a FIFO's opening waits for its reader) and the writer's way of
// ending the file.
struct SlowSource {
    std::string path;
    std::function<int()> openWriter;
    std::function<void(int)> endFile;
};

SlowSource pipeSource() {
    int ends[2];
    if (pipe(ends) != 0) {
        std::abort();
    }
    const int writeEnd = ends[1];
    return {"/dev/fd/" + std::to_string(ends[0]), [writeEnd] { return writeEnd; },
            [](int fd) { close(fd); }};
}

SlowSource fifoSource() {
    const std::string path = testing::TempDir() + "macros_fifo_" + std::to_string(getpid());
    std::remove(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) {
        std::abort();
    }
    MadeFiles::add(path);
    return {path, [path] { return open(path.c_str(), O_WRONLY); },
            [path](int fd) {
                close(fd);
                MadeFiles::remove(path);
            }};
}

// A pseudo-terminal with the settings it starts with, as a user typing the file would have
// it: lines reach the reader as they end, and Ctrl-D at the start of a line ends the file.
SlowSource terminalSource() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::abort();
    }
    return {ptsname(master), [master] { return master; },
            [](int fd) {
                if (write(fd, "\x04", 1) != 1) {
                    std::abort();
                }
            }};
}

// Signals taken by a handler installed without SA_RESTART, and how many of them ended a system
// call that was waiting: such a call returns EINTR, and the kernel has put that result in the
// saved registers before the handler runs.
std::atomic<int> signalsTaken{0};
std::atomic<int> callsInterrupted{0};

void noteSignal(int, siginfo_t*, void* context) {
    signalsTaken.fetch_add(1);
#if defined(__x86_64__)
    if (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] == -EINTR) {
        callsInterrupted.fetch_add(1);
    }
#else
#error "the interrupted call's result is read from x86-64 registers"
#endif
}

// The system call the thread sleeps in (-1 while it runs) and its first argument.
struct Waiting {
    long call = -1;
    unsigned long long firstArgument = 0;
};

Waiting waitingCall(pid_t thread) {
    std::ifstream state("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number;
    std::string argument;
    Waiting waiting;
    if (state >> number >> argument && number != "running") {
        waiting.call = std::stol(number);
        waiting.firstArgument = std::stoull(argument, nullptr, 16);
    }
    return waiting;
}

// Bytes the thread has taken with reads so far, from whatever it read.
unsigned long long bytesRead(pid_t thread) {
    std::ifstream counts("/proc/self/task/" + std::to_string(thread) + "/io");
    std::string name;
    unsigned long long value = 0;
    while (counts >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    return 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether the condition comes true within 10 s, a bound that only a broken load reaches.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A load by a host whose signal handler was installed without SA_RESTART: the host's thread
// loads the source's file while a writer's thread feeds it and signals the host's thread at the
// moments its script chooses.
class SignalledLoad {
public:
    explicit SignalledLoad(SlowSource source)
        : _source(std::move(source)),
          _loader(static_cast<pid_t>(syscall(SYS_gettid))),
          _loaderThread(pthread_self()) {}

    const SlowSource& source() const { return _source; }

    // Waits until the host's thread has read every byte written and sleeps in a read of the
    // file: that read can only end by a signal or by what is written next.
    void waitForEmptyRead() {
        const bool reached = eventually([&] {
            const Waiting now = waitingCall(_loader);
            return _loadEnded.load() ||
                   (bytesRead(_loader) - _readBefore == _written && now.call == SYS_read &&
                    sameFile("/proc/self/fd/" + std::to_string(now.firstArgument), _source.path));
        });
        if (_loadEnded.load()) {
            fail("the load ended before the file did");
        } else if (!reached) {
            fail("no read of the file waited");
        }
    }

    // Waits until the host's thread sleeps in opening a file, or its load has ended; true in
    // the first case.
    bool waitForOpen() {
        eventually([&] { return _loadEnded.load() || waitingCall(_loader).call == SYS_openat; });
        return !_loadEnded.load();
    }

    // Sends the signal and waits until its handler has run.
    void interrupt() {
        const int before = signalsTaken.load();
        pthread_kill(_loaderThread, SIGALRM);
        if (!eventually([&] { return signalsTaken.load() > before; })) {
            fail("the signal was not taken");
        }
    }

    void write(int fd, const std::string& text) {
        if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            fail("a write failed");
        }
        _written += text.size();
    }

    void fail(const std::string& what) {
        const std::lock_guard<std::mutex> lock(_mutex);
        _failures += " " + what + ";";
    }

    // Loads the file while the writer's thread runs script, and then every macro of the
    // example, which must be the file's macros; checks that each of the signals ended a
    // waiting call. Ends the process with status 0 when all went right, else says what went
    // wrong.
    [[noreturn]] void run(int signals, const std::function<void(SignalledLoad&)>& script,
                          const std::function<void(SignalledLoad&)>& afterLoad = {}) {
        struct sigaction action {};
        action.sa_sigaction = noteSignal;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGALRM, &action, nullptr);
        // Bound before the writer starts, so that the host's thread opens nothing but the file.
        library();
        // Counted from the writer's thread: the reading of the count is a read too.
        std::thread writer([&] {
            _readBefore = bytesRead(_loader);
            script(*this);
        });

        jtag_sim::Chain chain({jtag_sim::TapDevice(4, 0x1, 0x0BADF00D)});
        jtag_sim::attach(&chain);
        std::string path = _source.path;
        const int loaded = library().load(path.data());
        _loadEnded = true;
        writer.join();
        if (loaded != 1) {
            fail("load: " + lastError());
        }
        if (signalsTaken.load() != signals || callsInterrupted.load() != signals) {
            fail("signals " + std::to_string(signalsTaken.load()) + ", interrupted calls " +
                 std::to_string(callsInterrupted.load()));
        }
        // Every macro in turn walks the TAP from where the one before left it; the two scans
        // read the low four bits of the IDCODE.
        for (const char* name : {"reset", "idle", "to_shift_dr", "read4", "finish", "scan4"}) {
            unsigned int output = 0;
            if (library().run(const_cast<char*>(name), 0, &output) != 1) {
                fail(name + (": " + lastError()));
            } else if (output != 0 && output != 0xD) {
                fail(name + (" read " + std::to_string(output)));
            }
        }
        if (chain.device(0).state() != jtag_sim::TapState::RunTestIdle) {
            fail("not back in RUN_TEST_IDLE");
        }
        if (afterLoad) {
            afterLoad(*this);
        }
        std::fprintf(stderr, "%s\n", _failures.c_str());
        std::exit(_failures.empty() ? 0 : 1);
    }

private:
    const SlowSource _source;
    const pid_t _loader;
    const pthread_t _loaderThread;
    std::atomic<bool> _loadEnded{false};
    // Bytes the host's thread had read before the load, and bytes written since.
    unsigned long long _readBefore = 0;
    unsigned long long _written = 0;
    std::mutex _mutex;
    std::string _failures;
};

const struct {
    const char* kind;
    SlowSource (*make)();
} slowSources[] = {{"pipe", pipeSource}, {"FIFO", fifoSource}, {"terminal", terminalSource}};

// Writes the example in two parts of whole lines, which a terminal passes on at once; signals
// while the read waits before the first byte, when it can return nothing but its interruption,
// and again with a part of the file read.
void writeInTwoParts(SignalledLoad& load) {
    const std::string text = exampleMacros;
    const std::size_t half = text.find('\n', text.size() / 2) + 1;
    const int fd = load.source().openWriter();
    load.waitForEmptyRead();
    load.interrupt();
    load.write(fd, text.substr(0, half));
    load.waitForEmptyRead();
    load.interrupt();
    load.write(fd, text.substr(half));
    load.source().endFile(fd);
}

TEST(HostDeathTest, ReadsInterruptedBySignalsGoOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& source : slowSources) {
        EXPECT_EXIT(SignalledLoad(source.make()).run(2, writeInTwoParts),
                    testing::ExitedWithCode(0), "")
            << source.kind;
    }
}

// Standard output of this process, taken into a pipe that the test reads without waiting.
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(stdout);
        if (pipe2(_ends, O_NONBLOCK) != 0 || dup2(_ends[1], STDOUT_FILENO) < 0) {
            std::abort();
        }
    }

    std::string taken() {
        std::fflush(stdout);
        std::string text;
        char part[256];
        ssize_t n;
        while ((n = read(_ends[0], part, sizeof part)) > 0) {
            text.append(part, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int _ends[2] = {-1, -1};
};

TEST(HostDeathTest, InterruptedReadHandsOverItsWholeBlock) {
    // A character that begins no token goes to standard output as soon as the scanner meets
    // it. Here it comes first, and the read that took it waits for the rest of its block when
    // the signal comes: it must go on waiting, as it would have without the signal, instead of
    // handing the scanner the part it has. Handed a part at each tick of a host's timer, the
    // scanner would match a long token from its start again each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& source : slowSources) {
        if (std::string(source.kind) == "terminal") {
            continue;  // read a line at a time, with or without signals
        }
        EXPECT_EXIT(
            {
                CapturedOutput output;
                SignalledLoad(source.make())
                    .run(
                        1,
                        [&output](SignalledLoad& load) {
                            const int fd = load.source().openWriter();
                            load.write(fd, ",\n");
                            load.waitForEmptyRead();
                            load.interrupt();
                            load.waitForEmptyRead();
                            if (!output.taken().empty()) {
                                load.fail("the scanner had a part of a block");
                            }
                            load.write(fd, exampleMacros);
                            load.source().endFile(fd);
                        },
                        [&output](SignalledLoad& load) {
                            if (output.taken() != ",") {
                                load.fail("the stray character was not written once");
                            }
                        });
            },
            testing::ExitedWithCode(0), "")
            << source.kind;
    }
}

TEST(HostDeathTest, FifoWhoseWriterComesAfterASignalLoads) {
    // Opening a FIFO waits for its writer; the signal ends that wait, and the writer opens it
    // only once the load waits again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SignalledLoad(fifoSource())
                    .run(1,
                         [](SignalledLoad& load) {
                             if (!load.waitForOpen()) {
                                 load.fail("the load ended before it opened the FIFO");
                                 return;
                             }
                             load.interrupt();
                             if (!load.waitForOpen()) {
                                 load.fail("the load ended at the interrupted open");
                                 // No writer comes: the FIFO goes with the process.
                                 return;
                             }
                             const int fd = load.source().openWriter();
                             load.write(fd, exampleMacros);
                             load.source().endFile(fd);
                         }),
                testing::ExitedWithCode(0), "");
}

// The macro file examples of the README's library section, one after the other: every indented
// block there that begins with a keyword or a comment.
std::string readmeMacroExamples() {
    std::ifstream readme(KIT_README);
    std::string examples;
    std::string line;
    bool inSection = false;
    bool inExample = false;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## libTapwright.so";
        }
        const std::size_t indent = line.find_first_not_of(' ');
        const bool code = indent != std::string::npos && indent >= 4;
        if (!code) {
            inExample = false;
            continue;
        }
        const std::string text = line.substr(indent);
        if (!inExample && inSection) {
            inExample = text.rfind("PRIMITIVE", 0) == 0 || text.rfind("COMPOSITE", 0) == 0 ||
                        text.rfind("//", 0) == 0 || text.rfind("/*", 0) == 0;
        }
        if (inExample) {
            examples += text + "\n";
        }
    }
    return examples;
}

TEST_F(Host, ReadmeMacroExamplesCompileIntoTheirMacros) {
    const std::string examples = readmeMacroExamples();
    const MacroFile file(examples);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int loaded = library().load(const_cast<char*>(file.path()));
    const std::string stray = testing::internal::GetCapturedStdout();
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded, 1) << lastError() << "\n" << examples;
    EXPECT_EQ(report, "");
    EXPECT_EQ(stray, "");

    // Every definition the examples show is there under its name (a run may fail on its state).
    const std::string code =
        std::regex_replace(examples, std::regex(R"(//[^\n]*|/\*[\s\S]*?\*/)"), " ");
    const std::regex definition(R"((PRIMITIVE|COMPOSITE)\s+([A-Za-z0-9._]+))");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), definition);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[2]);
    }
    ASSERT_FALSE(names.empty()) << examples;
    for (const std::string& name : names) {
        unsigned int output = 0;
        if (run(name, 0, &output) == 0) {
            EXPECT_NE(lastError(), "(JtagRunMacro) macro: " + name + " not found");
        }
    }
}

TEST_F(Host, ExampleScanReadsTheTargetsBits) {
    jtag_sim::Chain chain({jtag_sim::TapDevice(4, 0x1, 0x0BADF00D)});
    jtag_sim::attach(&chain);
    const MacroFile file(exampleMacros);
    ASSERT_EQ(load(file.path()), 1);

    unsigned int output = 0xFFFFFFFF;
    ASSERT_EQ(run("reset", 0, &output), 1) << lastError();
    ASSERT_EQ(run("idle", 0, &output), 1) << lastError();
    EXPECT_EQ(output, 0xFFFFFFFFu);  // no outputs: not written
    ASSERT_EQ(run("scan4", 0x5, &output), 1) << lastError();
    EXPECT_EQ(output, 0xDu);  // the low four bits of the IDCODE
    EXPECT_EQ(chain.device(0).state(), jtag_sim::TapState::RunTestIdle);
    // Without outputs the output pointer may be null.
    ASSERT_EQ(run("reset", 0, nullptr), 1) << lastError();
    EXPECT_EQ(chain.device(0).state(), jtag_sim::TapState::TestLogicReset);
}

// TDI of every clock of the last count clocks, in order.
std::vector<int> lastTdiLevels(std::size_t count) {
    std::vector<int> levels;
    for (const jtag_sim::Access& access : jtag_sim::accesses()) {
        if (access.write && access.address == 0x378 && (access.value & 0x02) != 0) {
            levels.push_back(access.value & 0x01);
        }
    }
    return std::vector<int>(levels.end() - static_cast<std::ptrdiff_t>(count), levels.end());
}

TEST_F(Host, InputBitsLeastSignificantFirstAndZeroBeyond32) {
    const MacroFile file("PRIMITIVE in3 UNDEFINED TEST_LOGIC_RESET" + toReset +
                         repeated("0X10", 3) + "\nPRIMITIVE in40 UNDEFINED TEST_LOGIC_RESET" +
                         toReset + repeated("0X10", 40));
    ASSERT_EQ(load(file.path()), 1);

    ASSERT_EQ(run("in3", 5, nullptr), 1) << lastError();
    EXPECT_EQ(lastTdiLevels(3), (std::vector<int>{1, 0, 1}));

    const unsigned int word = 0xA5C3F00Fu;
    ASSERT_EQ(run("in40", word, nullptr), 1) << lastError();
    std::vector<int> expected;
    for (int i = 0; i < 32; ++i) {
        expected.push_back((word >> i) & 1u);
    }
    expected.resize(40, 0);
    EXPECT_EQ(lastTdiLevels(40), expected);
}

TEST_F(Host, OutputBitsLeastSignificantFirstAndDroppedBeyond32) {
    const MacroFile file("PRIMITIVE out4 UNDEFINED TEST_LOGIC_RESET" + toReset +
                         repeated("X010", 4) + "\nPRIMITIVE out40 UNDEFINED TEST_LOGIC_RESET" +
                         toReset + repeated("X010", 40));
    ASSERT_EQ(load(file.path()), 1);

    jtag_sim::queue_status({0x10, 0x10, 0x00, 0x10});
    unsigned int output = 0xFFFFFFFF;
    ASSERT_EQ(run("out4", 0, &output), 1) << lastError();
    EXPECT_EQ(output, 11u);

    std::vector<uint8_t> statuses;
    unsigned int expected = 0;
    for (int i = 0; i < 40; ++i) {
        const bool high = i % 3 == 0 || i >= 32;
        statuses.push_back(high ? 0x10 : 0xEF);
        if (high && i < 32) {
            expected |= 1u << i;
        }
    }
    jtag_sim::queue_status(statuses);
    ASSERT_EQ(run("out40", 0, &output), 1) << lastError();
    EXPECT_EQ(output, expected);
}

TEST_F(Host, FailuresLeaveTheirTextAndSuccessesKeepIt) {
    const std::string missing = testing::TempDir() + "no such dir/100%d.jtag";
    EXPECT_EQ(load(missing), 0);
    EXPECT_EQ(lastError(), "(Can not open) " + missing);
    const std::string directory = testing::TempDir();
    EXPECT_EQ(load(directory), 0);
    EXPECT_EQ(lastError(), "(Can not open) " + directory);
    unsigned int output = 0;
    EXPECT_EQ(run("reset", 0, &output), 0);
    EXPECT_EQ(lastError(), "(JtagRunMacro) macro: reset not found");
    EXPECT_EQ(library().run(nullptr, 0, &output), 0);
    EXPECT_EQ(lastError(), "(JtagRunMacro) macro: (null) not found");

    const MacroFile file(std::string(exampleMacros) +
                         "PRIMITIVE liar TEST_LOGIC_RESET SHIFT_DR .101\n");
    EXPECT_EQ(load(file.path()), 1);
    EXPECT_EQ(lastError(), "(JtagRunMacro) macro: (null) not found");
    EXPECT_EQ(run("READ4", 0, &output), 0);
    EXPECT_EQ(lastError(), "(JtagRunMacro) macro: READ4 not found");

    ASSERT_EQ(run("reset", 0, &output), 1);
    EXPECT_EQ(lastError(), "(JtagRunMacro) macro: READ4 not found");
    EXPECT_EQ(run("to_shift_dr", 0, &output), 0);
    EXPECT_EQ(lastError(),
              "(CONTROLER::run_macro) Can not run macro to_shift_dr now (tap controler must be "
              "reset)");
    EXPECT_EQ(run("liar", 0, &output), 0);
    EXPECT_EQ(lastError(),
              "(CONTROLER::run_macro) Macro liar did not read the expected state (expected "
              "tapstate: SHIFT_DR, real tapstate: RUN_TEST_IDLE)");

    // A syntax error is no failure for the host.
    const MacroFile broken("PRIMITIVE p UNDEFINED TEST_LOGIC_RESET" + toReset + " 5");
    EXPECT_EQ(load(broken.path()), 1);
    EXPECT_EQ(run("p", 0, &output), 1);
    EXPECT_EQ(lastError(),
              "(CONTROLER::run_macro) Macro liar did not read the expected state (expected "
              "tapstate: SHIFT_DR, real tapstate: RUN_TEST_IDLE)");

    const MacroFile unknownCall("COMPOSITE c UNDEFINED UNDEFINED nothing 1");
    EXPECT_EQ(load(unknownCall.path()), 0);
    EXPECT_EQ(lastError(), "(P_buildComposite) Can not find macro: nothing to build composite");

    // One input bit past what a run's count can hold.
    const MacroFile tooWide(
        "PRIMITIVE in UNDEFINED UNDEFINED 0X10\nCOMPOSITE wide UNDEFINED UNDEFINED in 2147483647 "
        "in 1");
    EXPECT_EQ(load(tooWide.path()), 0);
    EXPECT_EQ(
        lastError(),
        "(COMPOSITE::add_macro) Can not add in to COMPOSITE: wide (more than 2147483647 bits)");
    EXPECT_EQ(run("wide", 0, nullptr), 0);
}

TEST_F(Host, FailedEndCheckLeavesTheOutputWordUnwritten) {
    // liar captures two bits, but its clocks keep the TAP in TEST_LOGIC_RESET.
    const MacroFile file("PRIMITIVE reset UNDEFINED TEST_LOGIC_RESET" + toReset +
                         "\nPRIMITIVE liar TEST_LOGIC_RESET SHIFT_DR X010 X010");
    ASSERT_EQ(load(file.path()), 1);
    ASSERT_EQ(run("reset", 0, nullptr), 1) << lastError();
    jtag_sim::clear_accesses();
    jtag_sim::queue_status({0x10, 0x10});
    unsigned int output = 0xA5A5A5A5;
    EXPECT_EQ(run("liar", 0, &output), 0);
    EXPECT_EQ(lastError(),
              "(CONTROLER::run_macro) Macro liar did not read the expected state (expected "
              "tapstate: SHIFT_DR, real tapstate: TEST_LOGIC_RESET)");
    EXPECT_EQ(output, 0xA5A5A5A5u);
    // The run itself happened: both captures read the status register.
    const auto& accesses = jtag_sim::accesses();
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), jtag_sim::read(0x379, 0x10)), 2);
}

// Runs body on a thread of its own whose stack holds stackBytes, as a host's worker thread.
void runOnStackOf(std::size_t stackBytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            (*static_cast<const std::function<void()>*>(argument))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST_F(Host, DeepNestingRunsOnASmallWorkerThread) {
    // A generated file can nest composites far deeper than a host thread's stack could follow
    // by recursion: here 200,000 levels, each calling the one before it, around a reset and a
    // capture.
    constexpr int levels = 200000;
    std::string text = "PRIMITIVE m0 UNDEFINED TEST_LOGIC_RESET" + toReset + " X010\n";
    for (int i = 1; i <= levels; ++i) {
        text += "COMPOSITE m" + std::to_string(i) + " UNDEFINED TEST_LOGIC_RESET m" +
                std::to_string(i - 1) + (i == levels ? " 2\n" : " 1\n");
    }
    const MacroFile file(text);
    // Run twice: the second run reuses what the first one set up for so deep a walk.
    jtag_sim::queue_status({0x10, 0x00, 0x00, 0x10});
    int loaded = 0;
    int ran[2] = {0, 0};
    unsigned int output[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    runOnStackOf(256 * 1024, [&] {
        loaded = load(file.path());
        for (int i = 0; i < 2; ++i) {
            ran[i] = run("m" + std::to_string(levels), 0, &output[i]);
        }
    });
    ASSERT_EQ(loaded, 1) << lastError();
    EXPECT_EQ(ran[0], 1) << lastError();
    EXPECT_EQ(ran[1], 1) << lastError();
    // The two captures of each run, least significant first.
    EXPECT_EQ(output[0], 0x1u);
    EXPECT_EQ(output[1], 0x2u);
    // Each repeat clocked the whole primitive: six clocks, twice per run.
    const std::vector<int> primitive = {1, 1, 1, 1, 1, 0};
    std::vector<int> expected;
    for (int i = 0; i < 4; ++i) {
        expected.insert(expected.end(), primitive.begin(), primitive.end());
    }
    EXPECT_EQ(lastTdiLevels(24), expected);
}

TEST_F(Host, NullPointersOfTheHostAreNeverWritten) {
    const MacroFile file("PRIMITIVE out1 UNDEFINED TEST_LOGIC_RESET" + toReset + " X010");
    ASSERT_EQ(load(file.path()), 1);
    jtag_sim::clear_accesses();
    EXPECT_EQ(run("out1", 0, nullptr), 1) << lastError();
    // The macro ran all the same: its capture read the status register.
    EXPECT_EQ(jtag_sim::accesses().back(), jtag_sim::written(0x378, 0x16));
    EXPECT_EQ(jtag_sim::accesses().end()[-2], jtag_sim::read(0x379, 0));

    EXPECT_EQ(run("none", 0, nullptr), 0);
    library().lastError(nullptr, 16);
    EXPECT_EQ(lastError(), "(JtagRunMacro) macro: none not found");
}

TEST_F(Host, LastErrorKeepsAtMost479Characters) {
    const std::string name(600, 'n');
    EXPECT_EQ(run(name, 0, nullptr), 0);
    const std::string text = lastError();
    EXPECT_EQ(text.size(), 479u);
    EXPECT_EQ(text, ("(JtagRunMacro) macro: " + name).substr(0, 479));
}

TEST_F(Host, GetLastErrorCutsToTheBuffer) {
    ASSERT_EQ(run("abcdefghijkl", 0, nullptr), 0);
    const std::string text = "(JtagRunMacro) macro: abcdefghijkl not found";

    struct Case {
        unsigned int length;
        std::string expected;  // the bytes of a 64-byte buffer filled with '#' before the call
    };
    const Case cases[] = {
        {0, ""},
        {1, std::string(1, '\0')},
        {5, std::string("(Jtag", 4) + '\0'},
        {static_cast<unsigned int>(text.size()), text.substr(0, text.size() - 1) + '\0'},
        {static_cast<unsigned int>(text.size() + 1), text + '\0'},
        {64, text + '\0'},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        library().lastError(buffer, c.length);
        std::string expected = c.expected;
        expected.resize(sizeof buffer, '#');
        EXPECT_EQ(std::string(buffer, sizeof buffer), expected) << "length " << c.length;
    }
}

}  // namespace
