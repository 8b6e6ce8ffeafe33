/*
 * Measures loudness and clipping by passing samples to one of two histograms, chosen once by the
 * version given at construction. Version 0 uses the plain array and leaves m_histogramPN null, so
 * each method must test the version before touching that pointer.
 */
#include "HVXVolumeAnalyzer.h"

#include <algorithm>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr float kClipLevel = 0.997f;

}  // namespace

// The initializer list sets the version before the body runs, which initHistogram depends on.
HVXVolumeAnalyzer::HVXVolumeAnalyzer(int version) : m_analysisVersion(version) { initHistogram(); }

void HVXVolumeAnalyzer::initHistogram() {
    if (m_analysisVersion == 0) {
        m_histogram.size = 1000;
        HVXClearVolume(m_histogram.data, m_histogram.size);
        return;
    }
    m_histogramPN = std::make_unique<VolumeHistogram>();
    VolumeHistogramSettings settings{m_analysisVersion, m_analysisVersion == 1 ? -36.0 : -28.0};
    m_histogramPN->SetSettings(settings);
    m_histogramPN->SetSampleRate(kSampleRate);
}

int HVXVolumeAnalyzer::analyzeFrames(UInt32, const AudioBufferList* bufferList) {
    if (bufferList == nullptr || bufferList->mNumberBuffers == 0) return 0;
    const AudioBuffer& first = bufferList->mBuffers[0];
    if (first.mData == nullptr) return 0;
    // Samples every buffer holds: a shorter (or empty) buffer limits the others.
    UInt32 samples = first.mDataByteSize / sizeof(float);
    for (UInt32 i = 1; i < bufferList->mNumberBuffers; ++i) {
        const AudioBuffer& buffer = bufferList->mBuffers[i];
        // A buffer without data gives 0 samples and so drops the block, which lets the loops below
        // read the counted buffers without further null tests.
        samples =
            std::min<UInt32>(samples, buffer.mData ? buffer.mDataByteSize / sizeof(float) : 0);
    }
    if (samples == 0) return 0;

    if (m_analysisVersion == 0) {
        // Version 0 counts samples of all buffers and channels alike, since the plain histogram
        // knows no frames.
        for (UInt32 b = 0; b < bufferList->mNumberBuffers; ++b) {
            const float* data = static_cast<const float*>(bufferList->mBuffers[b].mData);
            for (UInt32 i = 0; i < samples; ++i) {
                HVXAddVolumeSample(m_histogram.data, m_histogram.size, data[i]);
            }
        }
        return 0;
    }
    if (bufferList->mNumberBuffers == 1) {
        const UInt32 channels = std::max<UInt32>(1, first.mNumberChannels);
        // Fewer samples than one frame, such as 1 sample for 2 channels, would give zero frames.
        // Otherwise 1024 samples in stereo make 512 frames, and a partial last frame is cut off.
        if (channels > samples) return 0;
        m_histogramPN->AddHistFrames(static_cast<const float*>(first.mData), samples / channels,
                                     static_cast<int>(channels));
        return 0;
    }
    const float* left = static_cast<const float*>(first.mData);
    // At least two buffers exist here, as the single buffer case has returned. Their samples are
    // paired by index, whatever channel count they state.
    const float* right = static_cast<const float*>(bufferList->mBuffers[1].mData);
    for (UInt32 i = 0; i < samples; ++i) m_histogramPN->AddHist(left[i], right[i]);
    return 0;
}

float HVXVolumeAnalyzer::volume() const {
    if (m_analysisVersion == 0) return HVXVolumeDB(m_histogram.data, m_histogram.size);
    return static_cast<float>(m_histogramPN->GetVolume(0.0));
}

// Version 0 needs at least three samples in the top buckets, while the other versions compare the
// histogram's maximum with the limit.
bool HVXVolumeAnalyzer::isClipped() const {
    if (m_analysisVersion == 0) {
        return HVXVolumeIsClipped(m_histogram.data, m_histogram.size, kClipLevel);
    }
    return m_histogramPN->GetMaxVolume() > 0.997;
}
