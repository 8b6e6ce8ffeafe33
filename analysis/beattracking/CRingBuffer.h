#pragma once
/*
 * A ring buffer of floats whose capacity is the smallest power of two holding the requested size,
 * on the kit's aligned allocator. Writing never checks the read index: the owner keeps the fill
 * below the capacity.
 */
#include <new>
#include <type_traits>

#include "CTactusResult.h"
#include "platform/fftw/HVXFFT.h"

template <typename T>
class CRingBuffer {
    static_assert(std::is_same_v<T, float>, "the kit's aligned allocator holds floats");

public:
    // Throws std::bad_alloc when the storage cannot be made.
    static int CreateInstance(CRingBuffer<T>*& buffer, unsigned int size) {
        unsigned int capacity = 1;
        while (capacity < size) capacity *= 2;
        HVXAlignedFloats data = HVXAlignedFloatArray(capacity);
        if (!data) throw std::bad_alloc();
        buffer = new CRingBuffer<T>(capacity, std::move(data));
        return kTactusNoError;
    }
    static int DestroyInstance(CRingBuffer<T>*& buffer) {
        if (!buffer) return kTactusInvalidArgument;
        delete buffer;
        buffer = nullptr;
        return kTactusNoError;
    }

    int GetCapacity() const { return m_capacity; }
    int GetFill() const { return (m_write - m_read) & m_mask; }
    int GetReadIdx() const { return m_read; }
    int GetWriteIdx() const { return m_write; }
    void SetReadIdx(int index) { m_read = index & m_mask; }
    void SetWriteIdx(int index) { m_write = index & m_mask; }
    T Get(int index) const { return m_data[index & m_mask]; }
    void Set(int index, T value) { m_data[index & m_mask] = value; }

    void Write(const T* values, int count) {
        for (int i = 0; i < count; ++i) m_data[(m_write + i) & m_mask] = values[i];
        m_write = (m_write + count) & m_mask;
    }
    // Copies `count` values from the read index on and advances it.
    void Read(T* values, int count) {
        for (int i = 0; i < count; ++i) values[i] = m_data[(m_read + i) & m_mask];
        m_read = (m_read + count) & m_mask;
    }
    void Reset() {
        m_read = m_write = 0;
        for (int i = 0; i < m_capacity; ++i) m_data[i] = T{};
    }

private:
    CRingBuffer(unsigned int capacity, HVXAlignedFloats data)
        : m_capacity(static_cast<int>(capacity)),
          m_mask(static_cast<int>(capacity) - 1),
          m_data(std::move(data)) {}

    int m_capacity;
    int m_mask;
    int m_read = 0;
    int m_write = 0;
    HVXAlignedFloats m_data;
};
