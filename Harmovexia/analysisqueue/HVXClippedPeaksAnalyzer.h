#pragma once
/*
 * HVXClippedPeaksAnalyzer: counts clipped peaks, runs of at least 3 samples of one channel at or
 * above 0.997 in magnitude, found by LQNextClip. Every block is counted on its own, so a run
 * that crosses a block boundary, starts within a block's first 3 samples or ends within its last
 * 2 is not counted. Used on one thread; no allocation once the working channel has grown to the
 * largest block.
 */
#include <cstdint>
#include <vector>

#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXClippedPeaksAnalyzer {
public:
    static constexpr float kClipThreshold = 0.997f;
    static constexpr int32_t kMinimumRunLength = 3;

    // One interleaved buffer (its channels taken apart first) or one buffer per channel. The
    // frame count is cut to what each buffer holds. Returns 0.
    int analyzeFrames(UInt32 frames, const AudioBufferList* bufferList);
    bool finishAnalysis() { return true; }

    uint64_t numberOfClippedPeaks() const { return m_numberOfClippedPeaks; }
    void setNumberOfClippedPeaks(uint64_t count) { m_numberOfClippedPeaks = count; }

    // Runs in one channel of `size` contiguous samples.
    static uint64_t countClips(const float* samples, int32_t size);

private:
    uint64_t m_numberOfClippedPeaks = 0;
    std::vector<float> m_channel;
};
