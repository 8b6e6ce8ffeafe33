#pragma once
/*
 * HVX::PcmFormat describes interleaved PCM in the machine's byte order; HVX::PcmSample<bits,
 * isFloat> is one sample of each supported type with its mapping to a normalised value v
 * (nominally −1 to 1) and back. Integer targets clamp v to ±1 and round halves away from zero,
 * so they span −max to +max; float targets take v unchanged. NaN maps to silence on integer
 * targets (a cast of NaN to an integer is undefined).
 */
#include <cmath>
#include <cstdint>
#include <cstring>

namespace HVX {

struct PcmFormat {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    bool isFloat = false;
    int32_t reserved = 0;  // 0 in every format the system makes; conversion ignores it

    int BytesPerFrame() const { return (channels * bitsPerSample + 7) / 8; }
    bool operator==(const PcmFormat&) const = default;
};

namespace PcmDetail {

inline double Clamp(double v) {
    if (std::isnan(v)) return 0.0;
    return v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
}

// Halves go away from zero.
inline double Round(double x) { return std::trunc(x > 0 ? x + 0.5 : x - 0.5); }

}  // namespace PcmDetail

template <int Bits, bool IsFloat>
struct PcmSample;

template <>
struct PcmSample<8, false> {
    uint8_t value;
    static constexpr int kBytes = 1;
    double ToNormalized() const { return (static_cast<int>(value) - 128) / 127.0; }
    static PcmSample FromNormalized(double v) {
        return {static_cast<uint8_t>(PcmDetail::Round(PcmDetail::Clamp(v) * 127) + 128)};
    }
    static constexpr PcmSample Silence() { return {128}; }
};

template <>
struct PcmSample<16, false> {
    int16_t value;
    static constexpr int kBytes = 2;
    double ToNormalized() const { return value / 32767.0; }
    static PcmSample FromNormalized(double v) {
        return {static_cast<int16_t>(PcmDetail::Round(PcmDetail::Clamp(v) * 32767))};
    }
    static constexpr PcmSample Silence() { return {0}; }
};

template <>
struct PcmSample<24, false> {
    uint8_t bytes[3];  // little-endian two's complement
    static constexpr int kBytes = 3;
    int32_t Value() const {
        const uint32_t raw = bytes[0] | (bytes[1] << 8) | (static_cast<uint32_t>(bytes[2]) << 16);
        return static_cast<int32_t>(raw << 8) >> 8;
    }
    double ToNormalized() const { return Value() / 8388607.0; }
    static PcmSample FromNormalized(double v) {
        const auto s = static_cast<int32_t>(PcmDetail::Round(PcmDetail::Clamp(v) * 8388607));
        return {
            {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16)}};
    }
    static constexpr PcmSample Silence() { return {{0, 0, 0}}; }
};

template <>
struct PcmSample<32, false> {
    int32_t value;
    static constexpr int kBytes = 4;
    double ToNormalized() const { return value / 2147483647.0; }
    static PcmSample FromNormalized(double v) {
        return {static_cast<int32_t>(PcmDetail::Round(PcmDetail::Clamp(v) * 2147483647.0))};
    }
    static constexpr PcmSample Silence() { return {0}; }
};

template <>
struct PcmSample<32, true> {
    float value;
    static constexpr int kBytes = 4;
    double ToNormalized() const { return value; }
    static PcmSample FromNormalized(double v) { return {static_cast<float>(v)}; }
    static constexpr PcmSample Silence() { return {0.0f}; }
};

template <>
struct PcmSample<64, true> {
    double value;
    static constexpr int kBytes = 8;
    double ToNormalized() const { return value; }
    static PcmSample FromNormalized(double v) { return {v}; }
    static constexpr PcmSample Silence() { return {0.0}; }
};

static_assert(sizeof(PcmSample<24, false>) == 3);

}  // namespace HVX
