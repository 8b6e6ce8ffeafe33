/*
 * Converts interleaved PCM frames between sample types and channel counts by way of a normalized
 * value. ConvertAudio deals with empty input and identical formats first, then selects the source
 * type; ConvertFrom selects the destination type, and ConvertPair runs the loop for that pair.
 * Formats are checked before the first write, so a false result leaves the destination untouched.
 */
#include "ConvertAudio.h"

#include <algorithm>
#include <cstring>

namespace HVX {
namespace {

// memcpy lets p sit at any byte address, and copying kBytes, the same figure the loops step by,
// keeps the read inside the packed sample.
template <class Sample>
Sample Load(const uint8_t* p) {
    Sample s;
    std::memcpy(&s, p, Sample::kBytes);
    return s;
}

template <class Sample>
void Store(uint8_t* p, const Sample& s) {
    std::memcpy(p, &s, Sample::kBytes);
}

// One routine per (source, destination) pair; each channel case has its own loop so the
// inner loops run on fixed types.
template <class Src, class Dst>
void ConvertPair(const uint8_t* src, int srcChannels, uint8_t* dst, int dstChannels, int count) {
    constexpr int kIn = Src::kBytes;
    constexpr int kOut = Dst::kBytes;
    if (srcChannels == 1 && dstChannels == 2) {
        for (int i = 0; i < count; ++i, src += kIn, dst += 2 * kOut) {
            // Converted once and stored twice, so both channels are identical.
            const Dst s = Dst::FromNormalized(Load<Src>(src).ToNormalized());
            Store(dst, s);
            Store(dst + kOut, s);
        }
        return;
    }
    if (srcChannels == 2 && dstChannels == 1) {
        for (int i = 0; i < count; ++i, src += 2 * kIn, dst += kOut) {
            // Halving keeps the mix within the range of one channel: 0.8 and 0.6 give 0.7, where
            // the plain sum would be 1.4.
            const double v =
                (Load<Src>(src).ToNormalized() + Load<Src>(src + kIn).ToNormalized()) * 0.5;
            Store(dst, Dst::FromNormalized(v));
        }
        return;
    }
    // Channels map by index without mixing: six to two keeps the first two, and two to four fills
    // the last two with silence.
    const int common = std::min(srcChannels, dstChannels);
    for (int i = 0; i < count; ++i, src += srcChannels * kIn, dst += dstChannels * kOut) {
        for (int c = 0; c < common; ++c) {
            Store(dst + c * kOut, Dst::FromNormalized(Load<Src>(src + c * kIn).ToNormalized()));
        }
        for (int c = common; c < dstChannels; ++c) Store(dst + c * kOut, Dst::Silence());
    }
}

template <class Src>
bool ConvertFrom(const uint8_t* src, int srcChannels, uint8_t* dst, const PcmFormat& dstFormat,
                 int count) {
    const int d = dstFormat.channels;
    if (dstFormat.isFloat) {
        switch (dstFormat.bitsPerSample) {
            case 32:
                ConvertPair<Src, PcmSample<32, true>>(src, srcChannels, dst, d, count);
                return true;
            case 64:
                ConvertPair<Src, PcmSample<64, true>>(src, srcChannels, dst, d, count);
                return true;
            default:
                return false;
        }
    }
    switch (dstFormat.bitsPerSample) {
        case 8:
            ConvertPair<Src, PcmSample<8, false>>(src, srcChannels, dst, d, count);
            return true;
        case 16:
            ConvertPair<Src, PcmSample<16, false>>(src, srcChannels, dst, d, count);
            return true;
        case 24:
            ConvertPair<Src, PcmSample<24, false>>(src, srcChannels, dst, d, count);
            return true;
        case 32:
            ConvertPair<Src, PcmSample<32, false>>(src, srcChannels, dst, d, count);
            return true;
        default:
            return false;
    }
}

// Must list the same depths as the switches in ConvertFrom and ConvertAudio; the default case in
// ConvertAudio relies on this check to mean 32-bit integer.
bool IsSupported(const PcmFormat& f) {
    return f.isFloat ? (f.bitsPerSample == 32 || f.bitsPerSample == 64)
                     : (f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 ||
                        f.bitsPerSample == 32);
}

}  // namespace

bool ConvertAudio(const void* src, const PcmFormat& srcFormat, void* dst,
                  const PcmFormat& dstFormat, int count) {
    // Tested before the formats, so an empty request succeeds whatever they are.
    if (count <= 0) return true;
    if (srcFormat.channels < 1 || dstFormat.channels < 1) return false;
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    if (srcFormat.bitsPerSample == dstFormat.bitsPerSample &&
        srcFormat.channels == dstFormat.channels && srcFormat.isFloat == dstFormat.isFloat) {
        // A plain copy needs no sample type, so depths that IsSupported rejects still pass here.
        // The two buffers must not overlap, as memcpy requires.
        if (srcFormat.bitsPerSample < 1) return false;
        // Both factors are widened before multiplying, so a long buffer does not overflow int.
        std::memcpy(out, in,
                    static_cast<size_t>(count) * static_cast<size_t>(srcFormat.BytesPerFrame()));
        return true;
    }
    if (!IsSupported(srcFormat) || !IsSupported(dstFormat)) return false;
    const int s = srcFormat.channels;
    if (srcFormat.isFloat) {
        return srcFormat.bitsPerSample == 32
                   ? ConvertFrom<PcmSample<32, true>>(in, s, out, dstFormat, count)
                   : ConvertFrom<PcmSample<64, true>>(in, s, out, dstFormat, count);
    }
    switch (srcFormat.bitsPerSample) {
        case 8:
            return ConvertFrom<PcmSample<8, false>>(in, s, out, dstFormat, count);
        case 16:
            return ConvertFrom<PcmSample<16, false>>(in, s, out, dstFormat, count);
        case 24:
            return ConvertFrom<PcmSample<24, false>>(in, s, out, dstFormat, count);
        default:
            return ConvertFrom<PcmSample<32, false>>(in, s, out, dstFormat, count);
    }
}

}  // namespace HVX
