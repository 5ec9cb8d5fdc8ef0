// A helper program started by a test or a benchmark (socat with lrzsz's receiver, the updater
// itself), always stopped by its own process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts argv[0] (looked up on PATH) with extra environment entries "NAME=value".
    explicit ChildProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to timeoutMs for the end; true when it ended. status() is the waitpid status.
    bool Wait(int timeoutMs);
    int status() const { return status_; }
    // Sends SIGTERM (then SIGKILL) to this child only, if it still runs.
    void Stop();

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

// Waits up to timeoutMs for a path to exist.
bool WaitForPath(const std::string& path, int timeoutMs);
