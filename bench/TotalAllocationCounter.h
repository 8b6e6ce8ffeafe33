#pragma once
/*
 * Counts the heap allocations of all threads together, by replacing the global operator new and
 * delete. Include in exactly one source file of a benchmark program; read
 * HVXBenchTotalAllocations() before and after the code under test and take the difference.
 * AllocationCounter.h counts per thread instead.
 */
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> gTotalAllocations{0};

}  // namespace

inline long long HVXBenchTotalAllocations() { return gTotalAllocations.load(); }

void* operator new(std::size_t size) {
    gTotalAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
