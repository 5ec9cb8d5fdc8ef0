// Copies of macro names, packed into blocks so that many names cost few allocations. A copy
// lives until its store is cleared or destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class NAME_STORE {
public:
    NAME_STORE() = default;
    NAME_STORE(const NAME_STORE&) = delete;
    NAME_STORE& operator=(const NAME_STORE&) = delete;

    // A copy of name, NUL included.
    const char* keep(const char* name);

    // Releases every copy.
    void clear();

private:
    static constexpr std::size_t blockSize = 64 * 1024;

    std::vector<std::unique_ptr<char[]>> _blocks;
    char* _block = nullptr;
    std::size_t _used = blockSize;
};
