#pragma once
/*
 * Bass level at onset marks: the audio low-pass filtered (100 Hz in the downbeat estimator) and
 * the RMS over a window (80 ms) tied to each mark, from a running sum updated once per sample.
 * Outputs go to a borrowed array, one per mark from the segment's first mark; SetLimits bounds the
 * marks read and the outputs written, so a mark list never runs past its arrays.
 */
#include <vector>

#include "CLowPass.h"
#include "CRingBuffer.h"

class CBassIntensity {
public:
    static constexpr int kWorkSize = 32768;

    static int CreateInstance(CBassIntensity*& bass, int sampleRate, int channels, float frequency,
                              float windowSeconds);
    static int DestroyInstance(CBassIntensity*& bass);
    virtual ~CBassIntensity();

    // Mark positions in samples and the output array; both borrowed.
    int SetPointers(int* markPositions, float* output);
    // Marks readable in markPositions and outputs writable in output.
    int SetLimits(int markCount, int outputCapacity);
    int InitSegment(int segmentLength, int segmentStart, int firstMark);
    int FeedInBuffer(float** channels, int frames);
    int Reset();

    int GetWindowLength() const { return m_window; }
    int GetRingCapacity() const { return m_ring->GetCapacity(); }

private:
    CBassIntensity(int sampleRate, int channels, float frequency, float windowSeconds);
    void FeedMono(const float* samples, int count);
    void Output(float level);

    int m_channels;
    int m_window;
    CLowPass* m_filter = nullptr;
    CRingBuffer<float>* m_ring = nullptr;
    std::vector<float> m_work;
    double m_sum = 0.0;
    int m_counter = 0;
    int m_startFill = 0;
    bool m_started = false;
    int m_segmentLength = 0;
    int m_segmentStart = 0;
    int m_firstMark = 0;
    int m_currentMark = 0;
    int* m_marks = nullptr;
    float* m_output = nullptr;
    int m_markCount = 0;
    int m_outputCapacity = 0;
};
