#pragma once
/*
 * The onset tracker: mixes blocks to mono, analyses Blackman-windowed frames, measures per band
 * the newly appeared spectral energy, smooths it (FIR, running mean), picks peaks against an
 * adaptive threshold with a refractory rule and places each onset on the largest amplitude rise.
 * In mode 0 FinishProcessing clusters the raw marks; band count 0 with mode 0 chooses the bands
 * from the spectrum once per normalisation period. Two stages: measuring (the frames' spectra and
 * per-band distances) and marking (smoothing, peaks, marks), joined by a list of measured frames,
 * so that a block can be measured ahead of Process. Memory is sized at creation; Process and
 * FinishProcessing allocate nothing, nor does MeasureAhead within the interface's limits.
 */
#include <memory>
#include <vector>

#include "CFIRFilter.h"
#include "CFft.h"
#include "CFrameSums.h"
#include "COnsetTracking.h"

class COnsetTrackingIntern : public COnsetTracking {
public:
    static constexpr int kMaxBands = 10;
    static constexpr int kMaxBlock = 32768;

    // 5000004 for a sample rate of 11024 Hz or less, 5000005 for fewer than one channel,
    // 5000003 for a band count outside 0 to 10 or missing band edges.
    static int CreateInstance(COnsetTracking*& tracker, int sampleRate, int channels, int mode,
                              int bandCount, const int* bandEdgesHz, int normalisationMs);
    static int DestroyInstance(COnsetTracking*& tracker);

    ~COnsetTrackingIntern() override;

    // Blocks larger than 32768 frames are taken in pieces.
    int Process(float const* const* channels, int frames) override;
    void MeasureAhead(float const* const* channels, int frames) override;
    int FinishProcessing() override;
    int Reset() override;

    int ComputeFrequencyBands();

    int GetFrameSize() const { return m_frameSize; }
    int GetHopSize() const { return m_hop; }
    int GetNumBands() const { return m_bandCount; }
    int GetBandEdge(int index) const { return m_edges[index]; }
    int GetMergeDistance() const { return m_mergeDistance; }

private:
    struct Band {
        std::vector<float> smoothing;  // the last W filter outputs, oldest first
        float runningMean = 0.0f;
        zplOnsetTracking::CFIRFilter* fir = nullptr;
        float valley = 0.0f;
        float lastStrength = 0.0f;
        int lastFrame = 0;
        float lastPeak = 0.0f;
        float strongSum = 0.0f;
        int strongCount = 0;
        float weakSum = 0.0f;
        int weakCount = 0;
    };

    COnsetTrackingIntern(int sampleRate, int channels, int mode, int bandCount,
                         const int* bandEdgesHz, int normalisationMs);
    // What the marking stage needs of one analysed frame.
    struct MeasuredFrame {
        int frame;     // 1-based count of the frame
        int position;  // sample of the largest magnitude among the frame's first hop
        float largest;
        bool normalise;  // the band statistics start a new normalisation period here
        int bandCount;
        float distance[kMaxBands];
    };

    bool IsValid();

    void AppendMono(float const* const* channels, int frames);
    // Appends and measures `frames` samples in pieces of at most 32768.
    void Measure(float const* const* channels, int frames);
    void AnalyseFrames();
    void MeasureFrames();
    // Measures the frame at m_input + start.
    void MeasureFrame(int start, int& maxIndex);
    // Marks the measured frames from `m_markedUpTo` up to `end`.
    void MarkFrames(size_t end);
    void MarkFrame(const MeasuredFrame& measured);
    void UpdateAutomaticBands();
    // What each bin inside a band adds to the goto distance of this frame, for every band.
    void ComputeGotoTerms();
    float GetGotoDistance(int first, int last);
    float Peakpicking(int band, int bandCount);
    void ClusterMarks();

    int m_sampleRate;
    int m_channels;
    int m_mode;
    int m_bandCount;
    bool m_automatic = false;
    int m_edges[kMaxBands + 1] = {};

    int m_frameSize;
    int m_hop;
    int m_bins;
    int m_binWidth;
    int m_smoothWindow;
    int m_halfWindow;
    int m_taps;
    int m_refractoryLength;
    int m_mergeDistance;
    int m_energyWindow;
    int m_historyLength;
    int m_normalisationSamples;
    int m_framesPerPeriod;
    int m_lowestSplit;

    std::vector<float> m_firCoefficients;
    std::vector<float> m_refractoryFactors;

    std::vector<float> m_input;               // F + 2 x 32768 samples
    std::unique_ptr<CFrameSums> m_frameSums;  // of the frames in m_input
    int m_fill = 0;
    int m_start = 0;  // where the next frame begins in m_input
    int m_frameCounter = 0;
    int m_consumed = 0;
    int m_normalisationClock = 0;

    std::vector<float> m_spectrumStore;  // three spectra of F floats
    float* m_twoBack = nullptr;
    float* m_previous = nullptr;
    float* m_current = nullptr;
    std::vector<float> m_gotoTerms;     // per bin, for bins with a neighbour on either side
    std::vector<float> m_nonzeroTerms;  // scratch of GetGotoDistance

    std::vector<MeasuredFrame> m_measured;  // measured, not yet marked from m_markedUpTo on
    size_t m_markedUpTo = 0;
    std::vector<size_t> m_aheadEnds;  // where each block measured ahead ends in m_measured
    size_t m_aheadDone = 0;
    bool m_measuringAhead = false;

    std::vector<float> m_energyHistory;
    std::vector<int> m_positionHistory;
    float m_lastMarkEnergy = 1.0f;
    int m_risePosition = 0;
    float m_energyFigure = 0.0f;

    Band m_bands[kMaxBands];

    std::vector<float> m_accumulated;
    std::vector<float> m_decibels;
    std::vector<float> m_octaveStats;

    CFft* m_fft = nullptr;
};
