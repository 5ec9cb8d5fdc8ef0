// The terminal console when standard input and output are pipes, not a terminal: bytes pass
// unchanged both ways (the terminal cases run in tmux).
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

}  // namespace
