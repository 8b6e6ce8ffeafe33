#pragma once
/*
 * VolumeHistogramMultipleLimiters: next to a plain VolumeHistogram, nine histograms with fixed
 * gains of 3 to 50 dB and their limiters on, so that one pass over a song tells which gain (with
 * a limiter behind it) reaches a target loudness. Offered by the library; the application does
 * not use it. Counting never allocates once the limiters are set up.
 */
#include <utility>
#include <vector>

#include "VolumeHistogram.h"

// Points (gain dB, loudness dB) in increasing gain.
using VolumeGainCurve = std::vector<std::pair<double, double>>;

// The curve with a smoothed midpoint inserted between every two neighbours (2n - 1 points).
VolumeGainCurve Interpolate(const VolumeGainCurve& curve);

class VolumeHistogramMultipleLimiters {
public:
    VolumeHistogramMultipleLimiters() = default;

    void SetEnableLimiters(bool enable);
    bool GetEnableLimiters() const { return m_limitersEnabled; }
    void SetupLimiters();
    void SetLimiterReleaseTime(double releaseTime);
    void SetSampleRate(double sampleRate);
    void SetSettings(VolumeHistogramSettings& settings);
    void Reset();

    void AddHist(float a, float b);
    void AddHist(float sample) { AddHist(sample, sample); }
    void AddHist(float* frame, int channels) {
        AddHist(frame[0], channels == 1 ? frame[0] : frame[1]);
    }

    double GetVolume(double referenceDb) const { return m_base.GetVolume(referenceDb); }
    double GetMaxDB() const { return m_base.GetMaxDB(); }
    double GetMaxVolume() const { return m_base.GetMaxVolume(); }
    int GetSize() const { return m_base.GetSize(); }
    uint64_t GetValue(int bin) const { return m_base.GetValue(bin); }
    const std::vector<VolumeHistogram>& limiterHistograms() const { return m_limiters; }

    double GetLimiterGainPrediction(double targetDb) const;
    // The curve's loudness at a gain, on the straight line through the neighbouring points
    // (extrapolated beyond the ends). Needs at least two points; fewer give 0.
    static double GetRmsForGain(VolumeGainCurve& curve, double gainDb);

private:
    VolumeHistogram m_base;
    std::vector<VolumeHistogram> m_limiters;
    bool m_limitersEnabled = false;
    double m_limiterReleaseTime = -1.0;
    double m_sampleRate = 44100.0;
    VolumeHistogramSettings m_settings;
};
