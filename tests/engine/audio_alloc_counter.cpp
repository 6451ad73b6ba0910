#include "tests/engine/audio_alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;
}  // namespace

namespace rvtest {

void startCountingAllocations() {
    t_allocations = 0;
    t_counting = true;
}

size_t stopCountingAllocations() {
    t_counting = false;
    return t_allocations;
}

}  // namespace rvtest

// Kept in a file of its own so that the compiler does not see these paired with their callers.
void* operator new(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
