/*
 * Runs a helper program and ends it with its owner: the constructor spawns it, Wait() polls for
 * its exit and reaps it, and Stop(), which the destructor calls too, sends SIGTERM before it
 * resorts to SIGKILL. done_ links them: once the child is reaped, its pid is neither waited for
 * nor signalled again, since the system may reuse it. WaitForPath() polls in the same way for a
 * path.
 */
#include "child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // envp borrows the strings' buffers, so environment must be complete by now: growing it later
    // could move them.
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done_) {
        // Polled before the deadline check, so a time-out of 0 still notices a child that has
        // ended.
        const pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            done_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::Stop() {
    if (done_ || pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    if (!Wait(2000)) {
        kill(pid_, SIGKILL);
        Wait(2000);
    }
}

bool WaitForPath(const std::string& path, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat st;
    // lstat does not follow links, so a symlink counts even while its target is missing.
    while (lstat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
