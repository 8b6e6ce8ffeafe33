#pragma once
/*
 * HVXVolumeAnalyzer: a song's loudness in dB and whether it is clipped. Version 0 counts into
 * the plain C histogram of HVXVolumeAnalysis; versions 1 and above into a VolumeHistogram (-36 dB
 * threshold for version 1, -28 dB otherwise). The pipeline uses version 2. Results can be read at
 * any time and follow the samples counted so far. One analyzer serves one song on one thread.
 *
 * The platform's media-sample-buffer intake is not offered; the application feeds buffer lists.
 */
#include <memory>

#include "HVXVolumeAnalysis.h"
#include "VolumeHistogram.h"
#include "platform/coreaudio/HVXCoreAudioTypes.h"

class HVXVolumeAnalyzer {
public:
    HVXVolumeAnalyzer() : HVXVolumeAnalyzer(0) {}
    explicit HVXVolumeAnalyzer(int version);

    // One interleaved buffer, or one buffer per channel (the first two are counted). The buffers'
    // byte sizes decide how much is read, as far as the smallest holds; the frame count is not
    // used.
    int analyzeFrames(UInt32 frames, const AudioBufferList* bufferList);

    float volume() const;
    bool isClipped() const;

private:
    void initHistogram();

    histogram m_histogram{};
    std::unique_ptr<VolumeHistogram> m_histogramPN;
    int m_analysisVersion;
};
