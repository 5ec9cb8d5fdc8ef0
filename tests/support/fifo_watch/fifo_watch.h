// A FIFO, and a writer beside the code under test that tells whether anyone opened the FIFO for
// reading while it watched: the writer's non-blocking open succeeds only while someone has it
// open for reading. The writer closes at once, so such an open (which would otherwise wait for a
// writer for good) goes on and sees the end of the data: a test of code that waits on the FIFO
// fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace kit_test {

class FifoWatch {
public:
    // Makes the FIFO at `path` and starts watching it.
    explicit FifoWatch(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            ADD_FAILURE() << "cannot make the FIFO " << path_;
            return;
        }
        writer_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FifoWatch() { Stop(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    // Stops watching; true when someone had the FIFO open for reading meanwhile.
    bool Opened() {
        Stop();
        return opened_;
    }

private:
    void Stop() {
        stop_ = true;
        if (writer_.joinable()) {
            writer_.join();
        }
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread writer_;
};

}  // namespace kit_test
