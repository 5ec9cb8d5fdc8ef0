/*
 * Builds a COM port out of a pseudo-terminal: the constructor opens the master, opens the slave
 * and makes it raw, then links COMn in the process's port directory to the slave's path. Bytes
 * that send() writes to the master arrive at the slave, and receive() reads from the master what
 * the port wrote. After hang_up() the master is -1, so send() throws and receive() returns empty
 * once its time is up.
 */
#include "pty_port.h"

#include "temp_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kit_test {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("pty_port: " + what + ": " + std::strerror(errno));
}

}  // namespace

const std::string& PtyPort::comport_dir() {
    static const std::string dir = [] {
        std::string made = MakeTempFolder("kit-comports");
        if (made.empty()) {
            fail("mkdtemp");
        }
        // The last argument replaces an inherited COMPORT_DIR, so the links do not land in a
        // directory named from outside.
        setenv("COMPORT_DIR", made.c_str(), 1);
        return made;
    }();
    // Registered once dir is made, so that it runs before dir is destroyed.
    static const bool removedAtExit = std::atexit([] { ::rmdir(dir.c_str()); }) == 0;
    static_cast<void>(removedAtExit);
    return dir;
}

PtyPort::PtyPort(unsigned com_number) : com_number_(com_number) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave cannot be opened until it has been granted and unlocked.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        fail("posix_openpt");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        fail("ptsname_r");
    }
    slave_path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        fail("open " + slave_path_);
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);

    // An old link of this name is removed first, as symlink() fails on an existing name. Of two
    // live ports with one number, the later takes the link.
    link_path_ = comport_dir() + "/COM" + std::to_string(com_number);
    ::unlink(link_path_.c_str());
    if (::symlink(slave_path_.c_str(), link_path_.c_str()) != 0) {
        fail("symlink " + link_path_);
    }
}

PtyPort::~PtyPort() {
    ::unlink(link_path_.c_str());
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

void PtyPort::send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write to master");
        }
        done += static_cast<size_t>(n);
    }
}

void PtyPort::send(const std::string& bytes) {
    send(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> PtyPort::receive(size_t count, int timeout_ms) {
    std::vector<uint8_t> bytes;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (bytes.size() < count) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
        const long elapsed =
            (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        if (elapsed >= timeout_ms) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        // A timeout and an interrupted poll both go round again, and the elapsed time ends the
        // loop.
        if (::poll(&p, 1, static_cast<int>(timeout_ms - elapsed)) <= 0) {
            continue;
        }
        uint8_t chunk[4096];
        // Never asks for more than is still wanted, so bytes beyond count stay for the next call.
        const ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void PtyPort::hang_up() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace kit_test
