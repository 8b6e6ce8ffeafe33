#pragma once
/*
 * HVX::ARGB: a packed colour, bytes blue, green, red, alpha in memory, so that read as a
 * little-endian word it is 0xAARRGGBB (the notation of every colour constant of the engine).
 * Render targets hold premultiplied colour. HVX::ARGBf: four floats red, green, blue, alpha,
 * nominally 0 to 1, not premultiplied.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace HVX {

struct ARGBf {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct ARGB {
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;

    constexpr ARGB() = default;
    // Implicit, so that constants read as written: ARGB colour = 0xff808080;
    constexpr ARGB(uint32_t argb)
        : b(static_cast<uint8_t>(argb)),
          g(static_cast<uint8_t>(argb >> 8)),
          r(static_cast<uint8_t>(argb >> 16)),
          a(static_cast<uint8_t>(argb >> 24)) {}
    explicit ARGB(const ARGBf& colour)
        : b(ToByte(colour.b)), g(ToByte(colour.g)), r(ToByte(colour.r)), a(ToByte(colour.a)) {}

    constexpr uint32_t value() const {
        return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 |
               static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(a) << 24;
    }

    // Source over this destination, premultiplied, products divided by 256.
    void Blend(ARGB src) {
        const int inverse = 255 - src.a;
        b = static_cast<uint8_t>(std::min(255, b * inverse / 256 + src.b));
        g = static_cast<uint8_t>(std::min(255, g * inverse / 256 + src.g));
        r = static_cast<uint8_t>(std::min(255, r * inverse / 256 + src.r));
        a = static_cast<uint8_t>((a * inverse / 256 + src.a) % 256);
    }

    friend constexpr bool operator==(ARGB x, ARGB y) { return x.value() == y.value(); }

private:
    static uint8_t ToByte(float channel) {
        // NaN clamps to 0.
        const float clamped = channel > 0.0f ? std::min(channel, 1.0f) : 0.0f;
        return static_cast<uint8_t>(std::trunc(clamped * 255.0f + 0.5f));
    }
};

static_assert(sizeof(ARGB) == 4, "ARGB is one packed 32-bit pixel");

}  // namespace HVX
