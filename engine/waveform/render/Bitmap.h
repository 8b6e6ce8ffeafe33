#pragma once
/*
 * HVX::Bitmap<T>: an owning image of T pixels (float, unsigned byte or ARGB) whose rows are
 * padded to 16 bytes in storage aligned to 256 bytes. HVX::BitmapData<T>: a non-owning view
 * (first pixel of the top row, width, height, stride in bytes), passed by value.
 */
#include <cstdint>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"

namespace HVX {

template <class T>
struct BitmapData {
    T* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;

    T* Row(int y) const {
        return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pixels) +
                                    static_cast<intptr_t>(y) * stride);
    }
};

template <class T>
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height) { Create(width, height); }

    // Resizes; bytes added are zero, existing bytes keep their values. Negative sizes count as 0.
    void Create(int width, int height) {
        if (width < 0) width = 0;
        if (height < 0) height = 0;
        if (width == m_width && height == m_height) return;
        m_width = width;
        m_height = height;
        m_stride = static_cast<int32_t>((static_cast<int64_t>(width) * sizeof(T) + 15) / 16 * 16);
        m_storage.resize(static_cast<size_t>(m_height) * static_cast<size_t>(m_stride));
    }

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t stride() const { return m_stride; }
    size_t byteCount() const { return m_storage.size(); }

    T* Row(int y) {
        return reinterpret_cast<T*>(m_storage.data() + static_cast<size_t>(y) * m_stride);
    }
    const T* Row(int y) const {
        return reinterpret_cast<const T*>(m_storage.data() + static_cast<size_t>(y) * m_stride);
    }

    BitmapData<T> GetData() {
        return BitmapData<T>{reinterpret_cast<T*>(m_storage.data()), m_width, m_height, m_stride};
    }

private:
    std::vector<uint8_t, aligned_allocator<uint8_t>> m_storage;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
};

}  // namespace HVX
