#pragma once
/*
 * Onset detection function of one frequency band for the tempo estimator: spectral-rise onset
 * strength per frame, its dominant period by linear autocorrelation (one zero-padded forward and
 * one inverse transform of size D), how clearly that period stands out from the next strongest
 * one, the phase of its onsets, and the conversion of the period to samples.
 */
#include <vector>

#include "CFft.h"

class COnset {
public:
    // band 0 low, 1 middle, other high; history >= 4; length > 0 values of the onset function.
    COnset(int band, float binWidth, int history, int length);
    virtual ~COnset();
    COnset(const COnset&) = delete;
    COnset& operator=(const COnset&) = delete;

    float onsOnsetComp(float* spectrum, int frameIndex);
    float onsOnsetProc(float* onsets);
    float onsGetRelComp();
    int onsGetStart(float* onsets);
    int onsGetIntersec(int lengthSamples, int hopSamples);
    int onsGetBeatInterval() const { return m_beatInterval < 0 ? -1 : m_beatInterval; }
    // The odd factor by which the beat interval exceeds a power-of-two multiple of the shortest
    // period the autocorrelation's peaks show: 3 when the period found is 6 beats of a steady
    // pulse. Set by onsOnsetProc; 1 when there is none.
    int onsGetOddMultiple() const { return m_oddMultiple; }

    // Writes the harmonic family of `lag` (subharmonics lag/k for k = ceil(lag/25) down to 2,
    // then the multiples below `length`) into `lags`; returns its size. Nothing for lag < 1.
    static int HarmonicLags(int lag, int length, int* lags);

    int GetLowestBin() const { return m_lowest; }
    int GetHighestBin() const { return m_highest; }
    int GetTransformSize() const { return m_transformSize; }
    int GetBestLag() const { return m_bestLag; }

private:
    void FindPeaks(const float* values, int n);
    bool HasPeakNear(float lag, float height) const;
    int OddMultipleOf(int lag) const;

    int m_length;
    int m_lowest = 0;
    int m_highest = 0;
    int m_bins = 0;
    std::vector<std::vector<float>> m_history;  // slot 0 newest

    int m_transformSize = 0;
    CFft* m_fft = nullptr;
    std::vector<float> m_spectrum;         // D + 2
    std::vector<float> m_autocorrelation;  // D

    int m_peakCount = 0;
    std::vector<int> m_peakPositions;
    std::vector<float> m_peakValues;
    std::vector<int> m_harmonicLags;
    int m_harmonicCount = 0;
    std::vector<float> m_comb;

    int m_beatInterval = 0;
    int m_bestLag = -1;
    int m_start = 0;
    int m_oddMultiple = 1;
    float m_relativeComponent = 0.0f;
};
