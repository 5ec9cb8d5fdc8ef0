// A macro file on disk for one test, removed again when the test is done.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace tapwright_test {

// Six macros: a reset, TAP walks and a four-bit data-register scan.
inline constexpr const char* exampleMacros =
    "PRIMITIVE reset UNDEFINED TEST_LOGIC_RESET .111 .111 .111 .111 .111\n"
    "PRIMITIVE idle TEST_LOGIC_RESET RUN_TEST_IDLE .101\n"
    "PRIMITIVE to_shift_dr RUN_TEST_IDLE SHIFT_DR .111 .101 .101\n"
    "PRIMITIVE read4 SHIFT_DR EXIT1_DR XX01 XX01 XX01 XX11\n"
    "PRIMITIVE finish EXIT1_DR RUN_TEST_IDLE .111 .101\n"
    "COMPOSITE scan4 RUN_TEST_IDLE RUN_TEST_IDLE to_shift_dr 1 read4 1 finish 1\n";

// The files that the tests of this process made and have not removed yet. A death test's child
// ends with std::exit, which skips the destructors of the objects its test made: what they would
// have removed goes when the process ends.
class MadeFiles {
public:
    static void add(const std::string& path) {
        const std::lock_guard<std::mutex> lock(all()._mutex);
        all()._paths.insert(path);
    }
    static void remove(const std::string& path) {
        const std::lock_guard<std::mutex> lock(all()._mutex);
        std::remove(path.c_str());
        all()._paths.erase(path);
    }
    ~MadeFiles() {
        for (const std::string& path : _paths) {
            std::remove(path.c_str());
        }
    }

private:
    MadeFiles() = default;
    static MadeFiles& all() {
        static MadeFiles files;
        return files;
    }

    std::mutex _mutex;
    std::set<std::string> _paths;
};

class MacroFile {
public:
    explicit MacroFile(const std::string& text) {
        std::string pattern = testing::TempDir() + "macros_XXXXXX";
        const int fd = mkstemp(pattern.data());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        _path = pattern;
        MadeFiles::add(_path);
    }
    ~MacroFile() { MadeFiles::remove(_path); }
    MacroFile(const MacroFile&) = delete;
    MacroFile& operator=(const MacroFile&) = delete;

    const char* path() const { return _path.c_str(); }

private:
    std::string _path;
};

}  // namespace tapwright_test
