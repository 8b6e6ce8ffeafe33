#pragma once
/*
 * HVX::aligned_allocator: a standard allocator whose blocks start on 256-byte boundaries, for the
 * analyzers' work vectors, the feature tracks and the renderer's bitmaps and outlines. The
 * system allocator's pointer sits in the 8 bytes just before each block and is freed through
 * it. When the system allocator fails, allocate returns a null block and raises no error.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace HVX {

constexpr size_t kAlignedAllocatorAlignment = 256;

template <class T>
class aligned_allocator {
public:
    using value_type = T;

    aligned_allocator() noexcept = default;
    template <class U>
    aligned_allocator(const aligned_allocator<U>&) noexcept {}

    T* allocate(size_t n) noexcept {
        if (n > (std::numeric_limits<size_t>::max() - kAlignedAllocatorAlignment - 8) / sizeof(T))
            return nullptr;
        void* raw = std::malloc(n * sizeof(T) + kAlignedAllocatorAlignment + sizeof(void*));
        if (!raw) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
        const uintptr_t aligned = (start + kAlignedAllocatorAlignment - 1) &
                                  ~static_cast<uintptr_t>(kAlignedAllocatorAlignment - 1);
        reinterpret_cast<void**>(aligned)[-1] = raw;
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* block, size_t) noexcept {
        if (block) std::free(reinterpret_cast<void**>(block)[-1]);
    }

    template <class U>
    bool operator==(const aligned_allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace HVX
