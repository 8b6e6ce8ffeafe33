#pragma once
/*
 * HVX::tarvon::WaveformInput: the input front end the spectral analyzers share. It mixes
 * interleaved float or 16-bit blocks to mono, buffers the mono samples, hands out frames at a
 * read position and drops consumed samples. The free functions hold the framing that follows
 * from the sample rate, the A-weighting table, the unpacking of two real frames from one complex
 * transform and the pairwise merging of the upper spectrum values.
 *
 * Float input: two channels are summed per frame, and a block whose mono sum is NaN or beyond
 * +-2^31 becomes silence; other channel counts are summed per frame with NaN read as 0 and the
 * result clamped to +-2^31. 16-bit input is summed in integers. Not thread-safe: one feeder.
 */
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"

namespace HVX::tarvon {

struct WaveformFraming {
    int len = 4096;
    int log2Len = 12;
    int hop = 1024;
};

// FFT length, its log2 and hop (len / 4) for a sample rate: 4096 at 32-60 kHz, halved or
// doubled with the rate, between 64 and 16384.
WaveformFraming FramingForSampleRate(double sampleRate);

// Weight of FFT bin i for i < len: the A-weighting curve without its +2 dB normalisation.
std::vector<float> AWeightingTable(double sampleRate, int len);

// Spectra of the two real frames a and b packed as a + ib into the transform z of length len,
// bins 0 .. count - 1: sa = 2 A and sb = -2i B.
void UnpackDualSpectra(const std::complex<float>* z, int len, int count, std::complex<float>* sa,
                       std::complex<float>* sb);

// Replaces the values from 80 on by geometric means of neighbour pairs, one more halving every
// 40 values; an odd value left over is dropped. Returns the new count.
size_t MergeUpperBins(float* values, size_t count);

class WaveformInput {
public:
    using Samples = std::vector<float, aligned_allocator<float>>;

    // Empties the buffer and the count of frames added.
    void Reset();

    // Appends the block mixed to mono; false (and nothing added) when the call holds nothing.
    bool Add(const float* samples, int channels, int frames);
    bool Add(const int16_t* samples, int channels, int frames);

    uint64_t framesAdded() const { return m_framesAdded; }

    // Calls `block` with the samples at the read position while `need` samples remain there,
    // moving on by `step`; then drops the consumed samples once the read position reaches
    // `compactAfter`.
    template <class Block>
    void Consume(int need, int step, int compactAfter, Block&& block) {
        while (static_cast<int64_t>(m_samples.size()) - m_readPosition >= need) {
            block(static_cast<const float*>(m_samples.data() + m_readPosition));
            m_readPosition += step;
        }
        Compact(compactAfter);
    }

private:
    float* Grow(int frames);
    void Compact(int threshold);

    Samples m_samples;
    int m_readPosition = 0;
    uint64_t m_framesAdded = 0;
};

}  // namespace HVX::tarvon
