// Counts the allocations made through operator new on the calling thread while counting is on.
// Linking audio_alloc_counter.cpp replaces the global operator new of the whole program.
#pragma once

#include <cstddef>

namespace rvtest {

void startCountingAllocations();
// Stops counting and answers the count since the start.
size_t stopCountingAllocations();

}  // namespace rvtest
