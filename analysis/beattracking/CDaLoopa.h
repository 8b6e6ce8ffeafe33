#pragma once
/*
 * Tempo estimator over a mono excerpt: onset functions in up to three bands (COnset), the band
 * whose period stands out most, its period as a tempo folded into 50 to 180 BPM, and where a loop
 * of whole beats would start and how long it would be. An excerpt not longer than N + hop, or a
 * rate without a single band (below 400 Hz), analyses nothing and gives a tempo of 0.
 */
#include <memory>
#include <vector>

#include "CFft.h"
#include "COnset.h"

class CDaLoopa {
public:
    static int CreateInstance(CDaLoopa*& estimator, int bandCount, int blockSize, int hop,
                              int lengthSamples, int sampleRate);
    static int DestroyInstance(CDaLoopa* estimator);

    virtual ~CDaLoopa();
    CDaLoopa(const CDaLoopa&) = delete;
    CDaLoopa& operator=(const CDaLoopa&) = delete;

    // `excerpt` holds at least the length given at creation.
    void Process(const float* excerpt);
    float GetBPM();
    // A raw tempo halved while above 180 and doubled while below 50; 0 when not positive.
    static float FoldTempo(float raw);

    int GetNumBands() const { return m_bandCount; }
    int GetNumFrames() const { return m_frames; }
    int GetLoopStart() const { return m_loopStart; }
    int GetLoopLength() const { return m_loopLength; }

private:
    CDaLoopa(int bandCount, int blockSize, int hop, int lengthSamples, int sampleRate);

    int m_bandCount;
    int m_blockSize;
    int m_hop;
    int m_length;
    int m_frames = 0;
    int m_sampleRate;
    std::vector<std::unique_ptr<COnset>> m_detectors;
    std::vector<std::vector<float>> m_onsetFunctions;
    std::vector<float> m_relativeComponents;
    std::vector<float> m_magnitudes;
    std::vector<float> m_window;
    CFft* m_fft = nullptr;
    int m_loopStart = 0;
    int m_loopLength = 0;
    float m_rawTempo = 0.0f;
};
