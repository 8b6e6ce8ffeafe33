/*
 * Reduces each usable block to one pair of mean magnitudes and stores it at the next bucket of a
 * spectrum it owns. Ignored blocks take no bucket, and finishAnalysis must run last, because until
 * then the size covers reserved buckets as well as filled ones.
 */
#include "HVXWaveformAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr long long kGrowth = 1024;

// NaN counts as silence and infinities as full scale.
float Magnitude(float sample) {
    if (std::isnan(sample)) return 0.0f;
    if (std::isinf(sample)) return 1.0f;
    return std::fabs(sample);
}

}  // namespace

HVXWaveformAnalyzer::HVXWaveformAnalyzer(long long blocks)
    : m_spectrum(HVXAudioSpectrumCreate(std::clamp(blocks, -1LL, kMostExpectedBlocks) + 1)) {}

HVXWaveformAnalyzer::~HVXWaveformAnalyzer() { setSpectrum(nullptr); }

std::shared_ptr<HVXWaveformAnalyzer> HVXWaveformAnalyzer::analyzerWithAudioLength(
    long long blocks) {
    return std::make_shared<HVXWaveformAnalyzer>(blocks);
}

void HVXWaveformAnalyzer::setSpectrum(const HVXAudioSpectrum* spectrum) {
    // Without this test the own record would be disposed of and then copied from freed memory.
    if (spectrum == m_spectrum) return;
    HVXAudioSpectrumDispose(m_spectrum);
    m_spectrum = HVXAudioSpectrumCopy(spectrum);
}

int HVXWaveformAnalyzer::analyzeFrames(UInt32 frames, const AudioBufferList* bufferList) {
    if (frames == 0 || bufferList == nullptr || bufferList->mNumberBuffers == 0) return 0;
    const AudioBuffer& buffer = bufferList->mBuffers[0];
    if (buffer.mData == nullptr || buffer.mDataByteSize == 0) return 0;
    const UInt32 channels = std::max<UInt32>(1, buffer.mNumberChannels);
    frames = std::min<UInt32>(frames, buffer.mDataByteSize / sizeof(float) / channels);
    if (frames == 0) return 0;

    const float* samples = static_cast<const float*>(buffer.mData);
    // Six channels give 4 and 5, stereo 0 and 1, and mono 0 for both without the unsigned
    // subtraction wrapping.
    const UInt32 leftChannel = std::max<UInt32>(channels, 2) - 2;
    const UInt32 rightChannel = channels - 1;
    float left = 0.0f;
    float right = 0.0f;
    for (UInt32 j = 0; j < frames; ++j) {
        left += Magnitude(samples[static_cast<size_t>(j) * channels + leftChannel]);
        right += Magnitude(samples[static_cast<size_t>(j) * channels + rightChannel]);
    }
    left /= frames;
    right /= frames;

    if (m_spectrum) {
        // Ends when the bucket fits or growing fails; in the latter case the levels are dropped
        // but m_bucket still advances.
        while (m_bucket >= m_spectrum->size && HVXAudioSpectrumExpand(m_spectrum, kGrowth) == 0) {
        }
        if (m_bucket < m_spectrum->size) {
            m_spectrum->left[m_bucket] = left;
            m_spectrum->right[m_bucket] = right;
        }
    }
    ++m_bucket;
    return 0;
}

bool HVXWaveformAnalyzer::finishAnalysis() {
    if (!m_spectrum) return false;
    // m_bucket exceeds the size after failed growth, so the smaller of the two keeps readers
    // within the allocated buckets.
    m_spectrum->size = std::min<long long>(m_bucket, m_spectrum->size);
    return true;
}
