/*
 * Fixes two glibc malloc limits for the process, which also turns off the allocator's own dynamic
 * adjustment of them.
 */
#include "HVXMemoryReuse.h"

#include <malloc.h>

namespace {

constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
constexpr int kKeptAtHeapTop = 2 * kLargestHeapBlock;

}  // namespace

void HVXKeepFreedMemoryForReuse() {
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptAtHeapTop);
}
