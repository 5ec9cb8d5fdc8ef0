#include "tapwright/name_store.h"

#include <cstring>
#include <utility>

const char* NAME_STORE::keep(const char* name) {
    const std::size_t size = std::strlen(name) + 1;
    char* copy;
    if (size > blockSize / 4) {
        // A long name gets a block of its own; the shared block stays the one being filled.
        std::unique_ptr<char[]> own(new char[size]);
        copy = own.get();
        _blocks.push_back(std::move(own));
    } else {
        if (blockSize - _used < size) {
            std::unique_ptr<char[]> fresh(new char[blockSize]);
            _blocks.push_back(std::move(fresh));
            _block = _blocks.back().get();
            _used = 0;
        }
        copy = _block + _used;
        _used += size;
    }
    return static_cast<const char*>(std::memcpy(copy, name, size));
}

void NAME_STORE::clear() {
    _blocks.clear();
    _block = nullptr;
    _used = blockSize;
}
