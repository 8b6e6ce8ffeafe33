#pragma once
/*
 * EnergyFeatureExtractor: the engine behind a song's energy segments (standard library and FFTW
 * only). A whole song goes in as PCM; every 682 frames a block of 2048 frames is reduced to a
 * time level, an A-weighted spectral level and a level and an onset value for each of 14 bands.
 * `Finished` then estimates one tempo, cuts the song into segments of 32 beats, describes each
 * segment by beat-synchronous band pictures and turns every description into the 183 classifier
 * inputs the analysis service expects.
 *
 * Calling order: construct, AddAudio any number of times, Finished, then the result accessors.
 * Allocation failures propagate as std::bad_alloc; the analyzer object catches them.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "platform/fftw/HVXFFT.h"

// The interpolated percentile of ascending values: 0 for none, the first value for one value or
// a fraction of 0 or less, else linear interpolation at (count - 1) × min(fraction, 1). The
// difference of neighbours is formed in the element type, the rest in double.
// Where the lookup of count ≥ 2 values at fraction > 0 interpolates: between values[index] and
// values[index + 1], the second weighted by weight.
struct LookupPlace {
    int index;
    double weight;
};

inline LookupPlace LookupPlaceOf(int count, double fraction) {
    const double position = (count - 1) * std::min(fraction, 1.0);
    const int index = std::min(static_cast<int>(std::floor(position)), count - 2);
    return {index, position - index};
}

template <class T>
double LookupValueAt(T atIndex, T afterIndex, LookupPlace place) {
    const T difference = afterIndex - atIndex;
    return atIndex + static_cast<double>(difference) * place.weight;
}

template <class T>
double LookupValue(const T* values, int count, double fraction) {
    if (count <= 0) return 0.0;
    if (count == 1 || fraction <= 0.0) return values[0];
    const LookupPlace place = LookupPlaceOf(count, fraction);
    return LookupValueAt(values[place.index], values[place.index + 1], place);
}

inline double LookupValue(const std::vector<double>& values, double fraction) {
    return LookupValue(values.data(), static_cast<int>(values.size()), fraction);
}

// The series r read at a fractional position with Catmull-Rom interpolation, r taken as
// symmetric about index 0; 0 before index -1 and within two entries of the end.
// Inline: the segment and tempo searches read it millions of times.
inline double ReadAutoCorrelation(const std::vector<float>& series, double position) {
    const double count = static_cast<double>(series.size());
    // Compared in double first, so NaN and huge positions never become an index.
    if (!(position >= -1.0) || series.size() < 4 || position >= count - 2.0) return 0.0;
    const int i = static_cast<int>(std::floor(position));
    const double t = position - i;
    const double p0 = series[std::abs(i - 1)];
    const double p1 = series[std::abs(i)];
    const double p2 = series[i + 1];
    const double p3 = series[i + 2];
    return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                  (3.0 * p1 - p0 - 3.0 * p2 + p3) * t * t * t);
}

// Scale tables offered with the extractor (no caller in the application).
void ResetScales(std::vector<double>& scales);
void ModifyBandScales(std::vector<double>& scales);
void ModifyFeatureScales(std::vector<double>& scales);

class EnergyFeatureExtractor {
public:
    template <class T>
    struct aligned_allocator {
        using value_type = T;
        static constexpr std::align_val_t kAlignment{64};
        aligned_allocator() = default;
        template <class U>
        aligned_allocator(const aligned_allocator<U>&) {}
        T* allocate(size_t count) {
            return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
        }
        void deallocate(T* pointer, size_t) { ::operator delete(pointer, kAlignment); }
        template <class U>
        bool operator==(const aligned_allocator<U>&) const {
            return true;
        }
    };

    struct Sample {
        float left;
        float right;
    };

    struct SegmentDescription {
        double tempo = 0.0;
        double songLengthInSegments = 0.0;
        std::vector<double> bandLevels;
        std::vector<std::vector<double>> spareBandTable1;
        std::vector<std::vector<double>> spareBandTable2;
        std::vector<std::vector<double>> onsetGrid;
        std::vector<std::vector<double>> fluxGrid;
        std::vector<std::vector<double>> midLevelGrid;
        std::vector<std::vector<double>> smoothLevelGrid;
        double rms = 0.0;
        bool skipped = false;
    };

    struct SegmentSvmInput {
        double tempo = 0.0;
        std::vector<double> features;
    };

    struct SegmentFeatures {
        double tempo = 0.0;
        double startTime = 0.0;
        double endTime = 0.0;
        std::vector<double> features;
        double volume = 0.0;
        bool skipped = false;
    };

    static constexpr int kBlockSize = 2048;
    static constexpr int kHopSize = 682;
    static constexpr int kSpectrumSize = kBlockSize / 2 + 1;
    static constexpr int kBandCount = 14;
    static constexpr int kGridPoints = 256;
    static constexpr int kFeatureCount = 1 + 13 * kBandCount;

    EnergyFeatureExtractor(int sampleRate, double duration, double skipStart, double skipEnd,
                           int version);
    EnergyFeatureExtractor(const EnergyFeatureExtractor&) = delete;
    EnergyFeatureExtractor& operator=(const EnergyFeatureExtractor&) = delete;

    static int GetMaximumSupportedVersion() { return 2; }

    void AddAudio(const int16_t* samples, int step, int frames);
    void AddAudio(const float* samples, int step, int frames);
    void Process();
    void ProcessBlock(const Sample* block, int64_t firstFrame);

    void ProcessSpectrum();
    double NormalizeBands(std::vector<std::vector<float>>& bands) const;

    void AddSegmentDescription(const SegmentDescription& description);
    void GetSegmentDescription(SegmentDescription& description, int index) const;

    void Finished();
    void OutputToSvm(const SegmentDescription& description);
    static double CountBeats(const std::vector<double>& series, int start, int step,
                             double& threshold, double fraction, double multiplier, int lag);
    int GetSegmentCount() const { return static_cast<int>(m_svmInputs.size()); }
    bool GetSegmentResults(int index, SegmentFeatures& result) const;

    // Read access to the per-block series, for tests and benchmarks.
    const std::vector<float>& timeLevels() const { return m_timeLevels; }
    const std::vector<float>& spectralLevels() const { return m_spectralLevels; }
    const std::vector<std::vector<float>>& bandLevels() const { return m_bandLevels; }
    const std::vector<std::vector<float>>& bandFlux() const { return m_bandFlux; }
    int firstWindowBlock() const { return m_firstWindowBlock; }
    int endWindowBlock() const { return m_endWindowBlock; }
    // The tempo the last ProcessSpectrum found (0 before).
    double tempo() const { return m_tempo; }
    // The 30 % floor of one weighted spectrum, computed as the block analysis does.
    static void ComputeFloor(const float* spectrum, float* floor, std::vector<float>& scratch);

private:
    template <class Sample_t>
    void AppendFrames(const Sample_t* samples, int step, int frames, float scale);
    double EstimateTempo(const std::vector<std::vector<float>>& onsets) const;
    void DescribeSegments(double tempo, const std::vector<std::vector<float>>& onsets,
                          const std::vector<std::vector<float>>& positiveFlux);
    int64_t WindowStartFrame() const;
    int64_t WindowEndFrame() const;

    double m_sampleRate;
    double m_duration;
    double m_skipStart;
    double m_skipEnd;
    int m_version;
    int64_t m_totalFrames = 0;

    std::vector<float, aligned_allocator<float>> m_weighting;
    std::vector<float, aligned_allocator<float>> m_window;
    std::vector<Sample, aligned_allocator<Sample>> m_input;
    int64_t m_readPosition = 0;
    // The windowed channels and their transform: FFTW's out-of-place plan does the same
    // arithmetic as the in-place one without copying through a buffer of its own.
    HVXAlignedFloats m_fftBuffer;
    HVXAlignedFloats m_transform;
    // Looked up once: the shared plans sit behind one lock that parallel analyses would contend.
    const HVXFFTPlan& m_plan;

    std::vector<float> m_spectrum;
    std::vector<float> m_floorHistory[3];  // newest first
    std::vector<float> m_floor;
    std::vector<float> m_floorScratch;
    std::vector<float> m_flux;
    std::vector<std::pair<int, int>> m_bandBins;
    std::vector<double> m_bandWeights;  // by band centre, made with m_bandBins
    std::vector<std::pair<double, double>> m_bandEdges;

    std::vector<float> m_timeLevels;
    std::vector<float> m_spectralLevels;
    std::vector<std::vector<float>> m_bandLevels;
    std::vector<std::vector<float>> m_bandFlux;
    int m_firstWindowBlock = 0;
    int m_endWindowBlock = 0;

    double m_tempo = 0.0;
    bool m_finished = false;
    std::deque<SegmentDescription> m_descriptions;
    std::vector<SegmentSvmInput> m_svmInputs;
};
