/*
 * Turns blocks of interleaved audio into one run of mono samples and supplies the arithmetic
 * around the transform. Both Add overloads check the call, extend the buffer through Grow and
 * write the mix into the new space; Consume then reads from the front, and Compact drops what was
 * read. The free functions keep no state: framing and weights follow from the sample rate, while
 * unpacking and merging work on the arrays passed in.
 */
#include "WaveformInput.h"

#include <algorithm>
#include <cmath>

namespace HVX::tarvon {

namespace {

constexpr float kTwoTo31 = 2147483648.0f;
constexpr float kTwoTo30 = 1073741824.0f;
constexpr int kMostFramesBounded = 1 << 20;
constexpr size_t kMergeChunk = 256;
constexpr size_t kReservedSamples = 131072;

// The constants are the squares of the curve's corner frequencies 20.6, 107.7, 737.9 and 12200 Hz.
// The result is 0 at 0 Hz and about 0.794 at 1000 Hz.
double AWeighting(double f) {
    const double f2 = f * f;
    return 1.4884e8 * f2 * f2 /
           ((f2 + 424.36) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)) * (f2 + 1.4884e8));
}

// Whether the float sum of the block's mono samples, taken in order, is a number within
// +-2^31. In a block of up to 2^20 samples all within 2^30 / frames in magnitude, rounding
// cannot carry any partial sum near that range, which a comparison per sample shows without
// the sum's serial additions; other blocks are summed.
bool StereoSumInRange(const float* mono, int frames) {
    if (frames <= kMostFramesBounded) {
        const float bound = kTwoTo30 / static_cast<float>(frames);
        int outside = 0;
        // The negated comparison also catches NaN, which fails every ordering test. For 1024
        // frames the bound is 2^30 / 1024 = 1048576.
        for (int i = 0; i < frames; ++i) outside |= !(std::fabs(mono[i]) <= bound);
        if (outside == 0) return true;
    }
    float sum = 0.0f;
    for (int i = 0; i < frames; ++i) sum += mono[i];
    return !std::isnan(sum) && sum >= -kTwoTo31 && sum <= kTwoTo31;
}

}  // namespace

WaveformFraming FramingForSampleRate(double sampleRate) {
    WaveformFraming framing;
    int len = 4096;
    // Wide enough that doubling a negative rate cannot overflow.
    int64_t r = static_cast<int64_t>(sampleRate);
    // Each halving of the length doubles r, until r was at least 15000 before the doubling: 8000
    // gives 2048, then 1024 with r = 32000. Zero and negative rates run down to 64. The loop below
    // handles high rates: 96000 gives 8192.
    if (r <= 29999) {
        while (len > 64) {
            len /= 2;
            const bool done = r >= 15000;
            r *= 2;
            if (done) break;
        }
    }
    while (r > 60000 && len <= 16383) {
        len *= 2;
        r /= 2;
    }
    framing.len = len;
    framing.hop = len / 4;
    framing.log2Len = static_cast<int>(std::ceil(std::log(len) / std::log(2.0)));
    return framing;
}

std::vector<float> AWeightingTable(double sampleRate, int len) {
    std::vector<float> table(static_cast<size_t>(len));
    // Bin i lies at i x sampleRate / len Hz, so bin 0 gets weight 0 and any constant offset in the
    // input drops out.
    for (int i = 0; i < len; ++i)
        table[static_cast<size_t>(i)] = static_cast<float>(AWeighting(i * sampleRate / len));
    return table;
}

void UnpackDualSpectra(const std::complex<float>* z, int len, int count, std::complex<float>* sa,
                       std::complex<float>* sb) {
    // Bin 0 is its own mirror; the general formula would read z[len], one past the end. Both
    // frames are real, so their sums sit apart in the real and imaginary parts.
    sa[0] = {2.0f * z[0].real(), 0.0f};
    sb[0] = {0.0f, -2.0f * z[0].imag()};
    for (int k = 1; k < count; ++k) {
        // For real frames the conjugate of z[len - k] is A - iB. Added to z[k] = A + iB it leaves
        // 2A; with z[k] subtracted it leaves -2iB, whose magnitude is 2|B|.
        const std::complex<float> p = z[k];
        const std::complex<float> q = z[len - k];
        sa[k] = {p.real() + q.real(), p.imag() - q.imag()};
        sb[k] = {q.real() - p.real(), -q.imag() - p.imag()};
    }
}

size_t MergeUpperBins(float* values, size_t count) {
    // Each pass halves the tail left by the one before. With 200 values, 80 to 199 become 60
    // (count 140), then 120 to 139 become 10, and 130 is returned. Up to 80 values stay unchanged.
    for (size_t e = 80; e < count; e += 40) {
        const size_t pairs = (count - e) / 2;
        float* merged = values + e;
        // A chunk's means are made apart and then stored: the stores land below every pair that a
        // later chunk reads, and the loop over the chunk vectorises.
        for (size_t first = 0; first < pairs; first += kMergeChunk) {
            const size_t n = std::min(kMergeChunk, pairs - first);
            float means[kMergeChunk];
            const float* pair = merged + 2 * first;
            for (size_t t = 0; t < n; ++t) means[t] = std::sqrt(pair[2 * t] * pair[2 * t + 1]);
            std::copy_n(means, n, merged + first);
        }
        count = e + pairs;
    }
    return count;
}

void WaveformInput::Reset() {
    m_samples.clear();
    m_samples.reserve(kReservedSamples);
    m_readPosition = 0;
    m_framesAdded = 0;
}

// The pointer holds until the buffer is next resized, so callers fill the space at once.
float* WaveformInput::Grow(int frames) {
    const size_t first = m_samples.size();
    m_framesAdded += static_cast<uint64_t>(frames);
    m_samples.resize(first + static_cast<size_t>(frames));
    return m_samples.data() + first;
}

bool WaveformInput::Add(const float* samples, int channels, int frames) {
    if (frames <= 0 || channels <= 0 || samples == nullptr) return false;
    float* mono = Grow(frames);
    if (channels == 2) {
        for (int i = 0; i < frames; ++i)
            mono[i] = samples[2 * static_cast<size_t>(i)] + samples[2 * static_cast<size_t>(i) + 1];
        // The block is silenced but keeps its length, so later frames stay at their place in time.
        if (!StereoSumInRange(mono, frames)) std::fill(mono, mono + frames, 0.0f);
    } else {
        const size_t stride = static_cast<size_t>(channels);
        for (int i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (size_t c = 0; c < stride; ++c) sum += samples[static_cast<size_t>(i) * stride + c];
            // Must come before the clamp, which would let NaN through. An infinite sum is clamped
            // to the limit instead.
            if (std::isnan(sum)) sum = 0.0f;
            mono[i] = std::clamp(sum, -kTwoTo31, kTwoTo31);
        }
    }
    return true;
}

bool WaveformInput::Add(const int16_t* samples, int channels, int frames) {
    if (frames <= 0 || channels <= 0 || samples == nullptr) return false;
    float* mono = Grow(frames);
    const size_t stride = static_cast<size_t>(channels);
    for (int i = 0; i < frames; ++i) {
        int64_t sum = 0;
        for (size_t c = 0; c < stride; ++c) sum += samples[static_cast<size_t>(i) * stride + c];
        // The sum is not scaled to +-1: two channels at 32767 give 65534.
        mono[i] = static_cast<float>(sum);
    }
    return true;
}

void WaveformInput::Compact(int threshold) {
    if (m_readPosition < threshold) return;
    // Rounded down to a multiple of 16 samples, or 64 bytes, so the read position keeps its
    // alignment: at 5000, 4992 samples go and the position becomes 8. Consume's step must not
    // exceed its need, or the position could pass the end.
    const int consumed = m_readPosition & ~15;
    std::copy(m_samples.begin() + consumed, m_samples.end(), m_samples.begin());
    m_samples.resize(m_samples.size() - static_cast<size_t>(consumed));
    m_readPosition -= consumed;
}

}  // namespace HVX::tarvon
