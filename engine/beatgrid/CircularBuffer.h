#pragma once
/*
 * HVX::CircularBuffer<T>: a ring of capacity + 1 zeroed slots of T with atomic read and write
 * indices; count = (write + N − read) mod N, full at N − 1 entries, entry i (0 = oldest) in slot
 * (read + i) mod N. One producer changes it; readers on other threads may read slots by index
 * while it does, provided they check afterwards that what they read was not reused meanwhile
 * (a sequence-lock pattern). Slots are therefore stored as 8-byte words read and written with
 * relaxed atomic accesses, so such a torn read is a stale value, never undefined behaviour.
 * T must be trivially copyable with a size that is a multiple of 8.
 */
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace HVX {

template <class T>
class CircularBuffer {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 8 == 0);
    static constexpr size_t kWords = sizeof(T) / 8;
    using Words = std::array<uint64_t, kWords>;

public:
    explicit CircularBuffer(int capacity = 0) { SetCapacity(capacity); }
    ~CircularBuffer() { Clear(); }
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    void SetCapacity(int capacity) {
        Clear();
        m_slots.assign(static_cast<size_t>(capacity > 0 ? capacity : 0) + 1, Words{});
        m_read.store(0, std::memory_order_relaxed);
        m_write.store(0, std::memory_order_relaxed);
    }

    int GetSlotCount() const { return static_cast<int>(m_slots.size()); }
    int GetReadIndex() const { return m_read.load(std::memory_order_acquire); }
    int GetWriteIndex() const { return m_write.load(std::memory_order_acquire); }
    int GetCount() const {
        const int n = GetSlotCount();
        return n == 0 ? 0 : (GetWriteIndex() + n - GetReadIndex()) % n;
    }
    bool IsFull() const { return GetCount() >= GetSlotCount() - 1; }

    // Entry i, 0 the oldest.
    T Get(int i) const { return ReadSlot((GetReadIndex() + i) % GetSlotCount()); }

    // Stores value in the slot at the write index and advances it. The caller makes room first.
    void PushBack(const T& value) {
        const int write = GetWriteIndex();
        WriteSlot(write, value);
        m_write.store((write + 1) % GetSlotCount(), std::memory_order_release);
    }

    void PopFront(int n) {
        m_read.store((GetReadIndex() + n) % GetSlotCount(), std::memory_order_release);
    }

    void Clear() {
        const int n = GetSlotCount();
        if (n == 0) return;
        while (GetWriteIndex() != GetReadIndex()) {
            m_write.store((GetWriteIndex() + n - 1) % n, std::memory_order_release);
        }
        m_read.store(0, std::memory_order_release);
        m_write.store(0, std::memory_order_release);
    }

    T ReadSlot(int slot) const {
        Words words;
        for (size_t w = 0; w < kWords; ++w) {
            words[w] = std::atomic_ref<const uint64_t>(m_slots[static_cast<size_t>(slot)][w])
                           .load(std::memory_order_relaxed);
        }
        T value;
        std::memcpy(static_cast<void*>(&value), words.data(), sizeof(T));
        return value;
    }

private:
    void WriteSlot(int slot, const T& value) {
        Words words{};
        std::memcpy(words.data(), &value, sizeof(T));
        for (size_t w = 0; w < kWords; ++w) {
            std::atomic_ref<uint64_t>(m_slots[static_cast<size_t>(slot)][w])
                .store(words[w], std::memory_order_relaxed);
        }
    }

    std::vector<Words> m_slots;
    std::atomic<int> m_read{0};
    std::atomic<int> m_write{0};
};

}  // namespace HVX
