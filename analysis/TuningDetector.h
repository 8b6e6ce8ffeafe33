#pragma once
/*
 * TuningDetector: follows how far the music's tuning lies from equal temperament at A = 440 Hz,
 * frame by frame. AddPitches takes one frame's tracked sinusoids as a circular histogram of
 * semitone fractions; Finish fits a smooth curve of the deviation in semitones over all frames,
 * piecewise quadratic over blocks of 16 frames, unwrapped so that blocks join without
 * whole-semitone jumps. Standard library only; one thread at a time.
 */
#include <array>
#include <cstddef>
#include <vector>

// One sinusoid of one frame: frequency in FFT bins (fractional), peak magnitude.
struct SineWave {
    float frequency;
    float amplitude;
};

class TuningDetector {
public:
    // Histogram bins per semitone; a power of two.
    explicit TuningDetector(int resolution = 16);

    // Room for the histograms of `frames` frames, so that adding them allocates nothing.
    void ReserveFrames(size_t frames) { m_histograms.reserve(frames * size_t(m_resolution)); }
    void AddPitches(const std::vector<SineWave>& sinusoids, float binHz);
    void Finish();

    // One deviation per frame after Finish, in semitones; empty for an empty stream.
    const std::vector<double>& GetCurve() const { return m_curve; }
    size_t GetNumberOfFrames() const { return m_histograms.size() / size_t(m_resolution); }
    const float* GetHistogram(size_t frame) const {
        return m_histograms.data() + frame * size_t(m_resolution);
    }

    std::array<double, 3> CalculateBestCurve(int start, int length) const;
    void TryParameters(int start, int length, std::array<double, 3>& p, double spanA, int countA,
                       double spanB, int countB, double spanC, int countC) const;
    double CalculateScoreRegion(int start, int length, double p0, double p1, double p2) const;
    double CalculateScoreSlice(int frame, double deviation) const;
    static float Hanning(float x);

private:
    static constexpr int kBlockLength = 16;

    // The histogram h read at a deviation in semitones, linearly between its circular bins.
    double InterpolatedHistogram(const float* h, double deviation) const;
    // p0 x^2 + p1 x at each frame position x of a region of kBlockLength.
    using RegionTerms = std::array<double, 2 * kBlockLength + 1>;
    void FillRegionTerms(double p0, double p1, RegionTerms& terms) const;
    // CalculateScoreRegion of kBlockLength for the curve terms + each of `count` offsets.
    void ScoreCandidates(int start, const RegionTerms& terms, const double* offsets, int count,
                         double* scores) const;

    std::vector<double> m_curve;
    int m_resolution;
    // One histogram of m_resolution bins per frame, frame after frame.
    std::vector<float> m_histograms;
    // The region weights and positions (-1 .. 1) for the block length, computed once.
    std::array<float, 2 * kBlockLength + 1> m_regionWeights;
    std::array<double, 2 * kBlockLength + 1> m_regionPositions;
};
