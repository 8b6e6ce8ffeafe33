#pragma once
/*
 * VolumeHistogram: a song's loudness from a 256-bin histogram of sample magnitudes (version 1) or
 * of smoothed magnitude envelopes (version 2), optionally after a gain and a lookahead peak
 * limiter. GetVolume gives the RMS level in dB of what lies within the threshold below the peak;
 * -200 dB stands for no data. Standard library only; counting never allocates.
 *
 * NaN samples count as magnitude 0 and infinities as full scale, so no bin index is ever formed
 * from a non-finite value.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct VolumeHistogramSettings {
    int32_t version = 1;  // 1 magnitudes, 2 envelopes, 3 both (the envelopes are measured)
    double thresholdDb = -36.0;
};

class VolumeHistogram {
public:
    struct HistogramSmoothingState {
        double attackTime = 0.025;
        double releaseTime = 0.025;
        int32_t weight = 1;
        double envelope[2] = {0.0, 0.0};
        double attackCoefficient = 0.0;
        double releaseCoefficient = 0.0;
    };

    VolumeHistogram();

    void Reset();
    void SetSettings(VolumeHistogramSettings& settings);
    void SetSampleRate(double sampleRate);
    void SetLimiterReleaseTime(double releaseTime);
    double GetLimiterReleaseTime() const { return m_limiterReleaseTime; }
    void EnableLimiter(bool enable) { m_limiterEnabled = enable; }
    void SetGain(double gainDb);
    double GetGain() const { return m_gainDb; }

    void AddHist(float a, float b);
    void AddHist(float sample) { AddHist(sample, sample); }
    void AddHist(float* frame, int channels) {
        AddHist(frame[0], channels == 1 ? frame[0] : frame[1]);
    }
    void AddHistV2(double x0, double x1);
    // The same as AddHist for each interleaved frame (a mono frame counts its sample twice).
    void AddHistFrames(const float* samples, size_t frames, int channels);

    double GetVolume(double referenceDb) const;
    double GetAv(double thresholdDb, double referenceDb, const std::vector<uint64_t>& counts,
                 bool softGate) const;
    double GetMaxVolume() const;
    double GetMaxDB() const;
    int GetSize() const { return static_cast<int>(m_size); }
    uint64_t GetValue(int bin) const;

    void UpdateLimiterParameters();
    void UpdateHistogramTimeParameters();

    static double db2lin(double db);
    static double lin2db(double linear);

private:
    // AddHistFrames without a limiter, for version 2 and one smoothing state: the envelopes and
    // the bin they fall in stay in registers, and a bin's count is written when the bin changes.
    void AddEnvelopeFrames(const float* samples, size_t frames, size_t stride, size_t second);

    // Inline and free of branches: every sample of every channel lands in a bin. NaN and values
    // at or below 0 give bin 0, values past the top the last bin.
    size_t BinOf(double magnitude) const {
        const double position = magnitude * static_cast<double>(m_size);
        const double top = static_cast<double>(m_size - 1);
        // std::max(0.0, NaN) is 0.0; the clamped position always fits a signed conversion.
        return static_cast<size_t>(static_cast<int64_t>(std::max(0.0, std::min(position, top))));
    }

    double m_limiterReleaseTime = 0.023;
    double m_limiterAttackTime = 1e-9;
    double m_limiterReleaseCoefficient = 0.0;
    double m_limiterAttackCoefficient = 0.0;
    double m_sampleRate = 44100.0;
    uint64_t m_size = 256;
    std::vector<uint64_t> m_magnitudes;
    std::vector<uint64_t> m_envelopes;
    int m_lookaheadLength = 0;
    std::vector<float> m_lookahead;
    int m_lookaheadWrite = 0;
    float m_peak = 0.0f;
    bool m_limiterEnabled = false;
    double m_gainDb = 0.0;
    double m_gainFactor = 1.0;
    float m_limiterEnvelope = 1.0f;
    VolumeHistogramSettings m_settings;
    std::vector<HistogramSmoothingState> m_smoothing{HistogramSmoothingState()};
};
