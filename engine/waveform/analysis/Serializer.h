#pragma once
/*
 * HVX::Serializer: the direction of one generic serialisation routine. The writing form appends
 * to an output byte vector; the reading form walks a cursor towards the end of the input. Both
 * carry an error flag: once it is set, every later step of either direction does nothing.
 * Values are little-endian and packed. A read whose whole width does not lie within the input
 * sets the flag and leaves the value alone; a failed append (memory exhausted) sets it too.
 */
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace HVX {

static_assert(std::endian::native == std::endian::little,
              "the byte format is little-endian and copied as is");

class Serializer {
public:
    explicit Serializer(std::vector<uint8_t>& out) : m_out(&out) {}
    Serializer(const uint8_t* bytes, size_t length) : m_cursor(bytes), m_end(bytes + length) {}

    bool IsReading() const { return m_out == nullptr; }
    bool HasError() const { return m_error; }
    void SetError() { m_error = true; }
    // Input bytes not yet read (0 when writing).
    size_t Remaining() const { return IsReading() ? static_cast<size_t>(m_end - m_cursor) : 0; }

    // Reads or appends `length` raw bytes at `data`.
    void Bytes(void* data, size_t length) {
        if (m_error) return;
        if (IsReading()) {
            if (Remaining() < length) {
                m_error = true;
                return;
            }
            std::memcpy(data, m_cursor, length);
            m_cursor += length;
            return;
        }
        try {
            const size_t at = m_out->size();
            m_out->resize(at + length);
            std::memcpy(m_out->data() + at, data, length);
        } catch (const std::bad_alloc&) {
            m_error = true;
        }
    }

private:
    std::vector<uint8_t>* m_out = nullptr;
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_error = false;
};

template <class T>
requires std::is_arithmetic_v<T>
void Serialize(Serializer& serializer, T& value) { serializer.Bytes(&value, sizeof(T)); }

}  // namespace HVX
