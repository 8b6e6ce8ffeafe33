/*
 * Splits 32-bit values into seven-bit groups, high group first, and joins them again by shift and
 * OR; the four-byte reader lets a set top bit spoil the result, the five-byte reader masks it off.
 */
#include "HVXTagSyncSafeInteger.h"

#include "platform/assert/HVXAssert.h"

namespace {
constexpr uint32_t kSevenBits = 0x7F;

// Sign extension fills the upper 24 bits: 0x80 becomes 0xFFFFFF80, so at least one of bits 28 to
// 31 survives any shift used below.
uint32_t widenedSigned(uint8_t byte) { return uint32_t(int32_t(int8_t(byte))); }
}  // namespace

uint8_t* HVXTagSyncSafe4(uint32_t value, uint8_t* buffer) {
    HVX_ASSERT(value <= HVXTagSyncSafe4ValueMax);
    // Needs no mask: the largest accepted value, 0x0FFFFFFF, gives 0x7F here.
    buffer[0] = uint8_t(value >> 21);
    buffer[1] = uint8_t((value >> 14) & kSevenBits);
    buffer[2] = uint8_t((value >> 7) & kSevenBits);
    buffer[3] = uint8_t(value & kSevenBits);
    return buffer;
}

uint32_t HVXTagUnSyncSafe4(const uint8_t* buffer) {
    return (widenedSigned(buffer[0]) << 21) | (widenedSigned(buffer[1]) << 14) |
           (widenedSigned(buffer[2]) << 7) | widenedSigned(buffer[3]);
}

uint8_t* HVXTagSyncSafe5(uint32_t value, uint8_t* buffer) {
    // Byte 0 repeats the sign bit, so 0xFFFFFFFF packs as five 0x7F bytes.
    buffer[0] = uint8_t(uint32_t(int32_t(value) >> 28) & kSevenBits);
    buffer[1] = uint8_t((value >> 21) & kSevenBits);
    buffer[2] = uint8_t((value >> 14) & kSevenBits);
    buffer[3] = uint8_t((value >> 7) & kSevenBits);
    buffer[4] = uint8_t(value & kSevenBits);
    return buffer;
}

uint32_t HVXTagUnSyncSafe5(const uint8_t* buffer) {
    // The shift drops all but the low four bits: 0x7F becomes 0xF0000000.
    return (uint32_t(buffer[0]) << 28) | ((buffer[1] & kSevenBits) << 21) |
           ((buffer[2] & kSevenBits) << 14) | ((buffer[3] & kSevenBits) << 7) |
           (buffer[4] & kSevenBits);
}
