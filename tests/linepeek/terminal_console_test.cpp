// The terminal console when standard input and output are pipes, not a terminal: bytes pass
// unchanged both ways (the terminal cases run in tmux); and a crash of a program whose
// terminal is raw.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

// Puts a pipe in place of a standard descriptor for the life of the object.
class PipedStd {
public:
    explicit PipedStd(int std_fd) : std_fd_(std_fd), saved_(dup(std_fd)) {
        EXPECT_EQ(pipe(ends_), 0);
        dup2(std_fd == STDIN_FILENO ? ends_[0] : ends_[1], std_fd);
    }
    ~PipedStd() {
        dup2(saved_, std_fd_);
        close(saved_);
        close(ends_[0]);
        close(ends_[1]);
    }
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void CloseWriteEnd() {
        close(ends_[1]);
        ends_[1] = -1;
    }

private:
    int std_fd_;
    int saved_;
    int ends_[2] = {-1, -1};
};

// A pseudo-terminal to be a child's terminal: false when there is none to be had.
bool OpenPty(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return false;
    }
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    return slave >= 0;
}

TEST(TerminalConsole, WithoutATerminalBytesPassUnchanged) {
    PipedStd in(STDIN_FILENO);
    PipedStd out(STDOUT_FILENO);
    const auto console = platform::OpenTerminalConsole();

    EXPECT_FALSE(console->KeyWaiting());
    const std::string typed = "\xC3\xBF\x03\x1B[A\x1B";
    ASSERT_EQ(write(in.write_end(), typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    std::string keys;
    while (console->KeyWaiting()) {
        keys += static_cast<char>(console->ReadKey());
    }
    EXPECT_EQ(keys, typed);

    const std::string line = "\x80\xEB\x1B[2J\x01\n";
    console->Write(line.data(), line.size());
    char shown[16] = {};
    EXPECT_EQ(read(out.read_end(), shown, sizeof shown), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(std::string(shown, line.size()), line);
}

TEST(TerminalConsole, EndOfInputMeansNoKeys) {
    PipedStd in(STDIN_FILENO);
    const auto console = platform::OpenTerminalConsole();
    in.CloseWriteEnd();
    EXPECT_FALSE(console->KeyWaiting());
    EXPECT_FALSE(console->KeyWaiting());
}

// The terminal is set only once keys are wanted: a program that only prints leaves it alone.
TEST(TerminalConsole, TakesTheTerminalOnlyForKeys) {
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(OpenPty(master, slave));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        const auto console = platform::OpenTerminalConsole();
        console->Write("text\n", 5);
        const auto canonical = [] {
            struct termios now {};
            return tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) != 0;
        };
        if (!canonical()) {
            _exit(3);  // taken for printing
        }
        console->KeyWaiting();
        _exit(canonical() ? 4 : 0);  // 4: keys read as lines
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(slave);
    close(master);
}

// A fault the program itself raises (here a write to a page it may not touch) puts the
// terminal back before the process ends.
TEST(TerminalConsole, CrashRestoresTheTerminal) {
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(OpenPty(master, slave));
    struct termios before {};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit noCore { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(slave, STDIN_FILENO);
        const auto console = platform::OpenTerminalConsole();
        console->TakeKeyboard();
        struct termios raw {};
        if (tcgetattr(STDIN_FILENO, &raw) != 0 || (raw.c_lflag & ICANON)) {
            _exit(3);  // not raw: the crash would show nothing
        }
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    struct termios after {};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own handler reports the fault and ends the process its way.
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4));
#else
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
#endif
    close(slave);
    close(master);
}

}  // namespace
