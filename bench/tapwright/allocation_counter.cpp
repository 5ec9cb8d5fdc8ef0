#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions so that a benchmark can show that a run makes none.
namespace {
std::atomic<unsigned long> allocations{0};
}

unsigned long allocation_count() {
    return allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
