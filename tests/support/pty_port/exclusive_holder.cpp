/*
 * Claims a terminal from a forked child and keeps the claim until released. Two pipes tie the
 * processes together: on one the child answers 'y' or 'n' after trying the claim, and the
 * constructor waits for that byte; on the other the child blocks until the parent closes its end.
 * Release() closes that end and then reaps the child.
 */
#include "exclusive_holder.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kit_test {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("exclusive_holder: " + what + ": " + std::strerror(errno));
}

// The child: only async-signal-safe calls, as after a fork in a test program with threads.
[[noreturn]] void Hold(const char* path, int ready, int release) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY);
    const char answer = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
    if (::write(ready, &answer, 1) != 1 || answer != 'y') {
        _exit(1);
    }
    char byte = 0;
    while (::read(release, &byte, 1) < 0 && errno == EINTR) {
    }
    ioctl(fd, TIOCNXCL);
    _exit(0);
}

}  // namespace

ExclusiveHolder::ExclusiveHolder(const std::string& device_path) {
    int ready[2];
    int release[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    child_ = fork();
    if (child_ < 0) {
        fail("fork");
    }
    // The child must close its copy of the release pipe's write end, or its read would never see
    // end of file.
    if (child_ == 0) {
        ::close(release[1]);
        Hold(device_path.c_str(), ready[1], release[0]);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    const ssize_t got = ::read(ready[0], &answer, 1);
    ::close(ready[0]);
    if (got != 1 || answer != 'y') {
        // A constructor that throws gets no destructor call, so the child is reaped here. errno is
        // set afterwards, since closing and waiting may change it.
        Release();
        errno = EIO;
        fail("the child could not claim " + device_path);
    }
}

ExclusiveHolder::~ExclusiveHolder() {
    Release();
}

void ExclusiveHolder::Release() {
    if (release_ >= 0) {
        ::close(release_);  // the child reads end of file and lets go
        release_ = -1;
    }
    if (child_ > 0) {
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
}

bool IsExclusive(int fd) {
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
        fail("TIOCGEXCL");
    }
    return exclusive != 0;
}

}  // namespace kit_test
