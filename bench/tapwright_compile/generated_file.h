// A macro file written from generated text into a temporary file, removed again when done.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The constructor writes the whole text before path() can be used, and aborts on a failed or short
// write so no truncated file is measured. The destructor deletes the file, so the object must
// outlive its loads; a copy would delete it twice.
class GeneratedFile {
public:
    explicit GeneratedFile(const std::string& text) : _size(text.size()) {
        char pattern[] = "/tmp/macros_bench_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::abort();
        }
        close(fd);
        _path = pattern;
    }
    ~GeneratedFile() { std::remove(_path.c_str()); }
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;

    const char* path() const { return _path.c_str(); }
    std::size_t size() const { return _size; }

private:
    std::size_t _size;
    std::string _path;
};
