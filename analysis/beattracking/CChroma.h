#pragma once
/*
 * Pitch-class profile of a stretch of audio: Hann-windowed frames, peaks above a band level whose
 * phase advance agrees with their bin, accumulated and folded into 12 classes (C first) over six
 * octaves from C3. Works on buffers made at creation; nothing is allocated per block.
 */
#include <vector>

#include "CFft.h"
#include "CRingBuffer.h"

class CChroma {
public:
    static constexpr int kWorkSize = 32768;

    static int CreateInstance(CChroma*& chroma, int sampleRate, int channels);
    static int DestroyInstance(CChroma*& chroma);
    virtual ~CChroma();

    // One array per channel; 5000003 for null or a negative count.
    int Analyze(float** channels, int frames);
    int ProcessBlock(int count);
    // The 12-value profile since the last result, largest 1 (12 zeros without frames); clears.
    int GetResults(float* profile);
    int Reset();

    int GetFrameSize() const { return m_frameSize; }
    int GetHopSize() const { return m_hop; }
    int GetRingCapacity() const { return m_ring->GetCapacity(); }

private:
    CChroma(int sampleRate, int channels);

    int m_sampleRate;
    int m_channels;
    int m_frameSize;
    int m_hop;
    int m_bins;
    CRingBuffer<float>* m_ring = nullptr;
    CFft* m_fft = nullptr;
    std::vector<float> m_work;
    std::vector<float> m_spectrum;
    std::vector<float> m_accumulated;
    std::vector<float> m_magnitude;
    std::vector<float> m_phase;
    std::vector<float> m_previousPhase;
    int m_frameCount = 0;
};
