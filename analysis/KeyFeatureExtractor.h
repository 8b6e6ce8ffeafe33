#pragma once
/*
 * KeyFeatureExtractor: turns a stream of PCM into key features. The channels are summed to mono
 * and cut into unwindowed frames of N samples (4096 at 44100 Hz) every N/2 samples; two frames
 * share one complex FFT. Sinusoidal peaks up to about 5.5 kHz are found and tracked over three
 * frames, twice: a feature pass whose pitch saliences (88 per frame, one per piano key) are
 * summed into the whole-stream vector, and a looser harmonicity pass that feeds the tuning
 * detector and, once the stream ends, the tuning-corrected frame vectors used for time ranges.
 *
 * Standard library and FFTW only. One thread at a time; extractors share nothing mutable (the
 * FFT plans are shared read-only). Allocation failures propagate as std::bad_alloc; the object
 * front catches them. The per-frame results grow with the stream; with ReserveSamples given the
 * stream's length, feeding blocks allocates nothing after warm-up unless frames hold more tracked
 * sinusoids than kReservedSinesPerFrame on average.
 */
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "IKeyFeatureExtractor.h"
#include "TuningDetector.h"
#include "platform/fftw/HVXFFT.h"

class KeyFeatureExtractor : public IKeyFeatureExtractor {
public:
    static constexpr int kPitches = 88;
    // Frame saliences are summed raised to this power.
    static constexpr double kFeatureExponent = 1.0;
    // Tracked sinusoids a frame is reserved room for (generated songs average 6 to 30).
    static constexpr size_t kReservedSinesPerFrame = 64;

    KeyFeatureExtractor(int sampleRate, bool computeLoudness);
    KeyFeatureExtractor(const KeyFeatureExtractor&) = delete;
    KeyFeatureExtractor& operator=(const KeyFeatureExtractor&) = delete;
    ~KeyFeatureExtractor() override;

    static int StaticGetAlgorithmVersion() { return 94; }
    static void StaticProcessFeatures(const std::vector<double>& in, std::vector<double>& out);

    int GetAlgorithmVersion() override { return StaticGetAlgorithmVersion(); }
    // Room for the per-frame results of a stream of `samples` sample frames.
    void ReserveSamples(size_t samples);
    // Nothing happens for frames <= 0 or channels <= 0. Float sums that are not numbers count as
    // 0 and every sum is clamped to +-2^31; a stereo block whose total lies outside +-2^31 (or is
    // not a number) contributes zeros.
    void AddAudio(const float* samples, int channels, int frames) override;
    void AddAudio(const short* samples, int channels, int frames) override;
    // Analyses the rest of the stream and fixes the whole-stream results; once.
    void Finished() override;
    bool GetResults(Features& out) override;
    // Ranges in seconds; false (and zeros) for a range outside the analysed frames, reversed or
    // not a number.
    bool GetResultsForTimeRange(Features& out, double startTime, double endTime,
                                bool harmonicityMode) override;
    double GetRealtimeBufferEnd() override;
    // harmonicityMode must be false (an assertion).
    bool GetRealtimeResultsForTimeRange(Features& out, double startTime, double endTime,
                                        bool harmonicityMode) override;
    bool GetResultsForTimeRangeHarmonicity(Features& out, double startTime, double endTime);
    void GetRealtimeImage(KeyAnalyzerImage& image, double startTime, double endTime, int, bool,
                          bool) override;
    double GetLoudness() override { return m_loudness; }
    void ProcessFeatures(const std::vector<double>& in, std::vector<double>& out) override {
        StaticProcessFeatures(in, out);
    }
    void UpdateBitmap(float*) override {}

    int CalculateUsefulBinCount() const { return m_usefulBins; }
    double ConvertTimeToFrameIndex(double seconds) const;

    int GetFFTSize() const { return m_fftSize; }
    int GetHopSize() const { return m_hopSize; }
    // Frame salience vectors analysed so far, 88 values each.
    size_t GetNumberOfFrames() const { return m_frameFeatures.size() / kPitches; }
    const float* GetFrameFeatures(size_t frame) const {
        return m_frameFeatures.data() + frame * kPitches;
    }
    const TuningDetector& GetTuningDetector() const { return m_tuningDetector; }
    // The harmonicity pass's tracked sinusoids of one frame (empty for the first two).
    std::vector<SineWave> GetStableSines(size_t frame) const;

private:
    // The state of one sinusoid pass (feature or harmonicity) over successive frames.
    struct Pass {
        bool harmonicity = false;
        std::vector<float> magnitudes;
        std::vector<float> binOffsets;
        std::vector<int> peakBins;
        // The sinusoids of the last three frames, oldest first.
        std::array<std::vector<SineWave>, 3> frames;
        int filledFrames = 0;
        std::vector<SineWave> tracked;
    };
    struct Range {
        double first;
        double last;
        double span;
        size_t begin;
        size_t end;
        double weight(size_t frame) const;
    };

    void ProcessDual();
    void Process();
    void Compact(int threshold);
    void ProcessBlockDual(const float* first, const float* second);
    void ProcessBlock(const float* frame);
    void ProcessFFT(const std::complex<float>* spectrum, int count);
    // The bins of m_magnitudes (the first `bins`) that both passes try as peaks.
    void FindPeakCandidates(int bins);
    void FindSinusoids(Pass& pass, const std::complex<float>* spectrum, int count);
    void ProcessFFT_Harmonicity(const std::complex<float>* spectrum, int count);
    void ProcessFFT_Loudness(const std::complex<float>* spectrum);
    void CalculateSalience(const SineWave* sinusoids, size_t count, float offset,
                           const float* weightsG, const float* weightsH, float* out) const;
    double CalculateFinalLoudness() const;
    bool FrameRange(double startTime, double endTime, size_t frames, Range& range) const;

    std::vector<float> m_sampleBuffer;
    // The transform's input and, apart from it, its output: FFTW's out-of-place plan does the
    // same arithmetic as the in-place one without copying through a buffer of its own.
    HVXAlignedFloats m_fftBuffer;
    HVXAlignedFloats m_transform;
    HVXAlignedFloats m_dualSpectra;
    const HVXFFTPlan* m_plan = nullptr;
    std::vector<double> m_featureSums;
    std::vector<float> m_frameFeatures;
    std::vector<float> m_tunedFrameFeatures;
    std::vector<double> m_features;
    std::vector<double> m_rawFeatures;
    double m_pitch = 440.0;
    double m_gain = 1.0;
    int m_readPosition = 0;
    double m_sampleRate;
    int m_fftSize = 4096;
    int m_fftOrder = 12;
    int m_hopSize = 2048;
    int m_usefulBins = 0;
    float m_binHz = 0.0f;
    bool m_computeLoudness;
    double m_loudness = 0.0;
    std::vector<double> m_loudnessFrames;
    Pass m_featurePass;
    Pass m_harmonicityPass;
    // Tracked sinusoids of the harmonicity pass, frame after frame, with each frame's start.
    std::vector<SineWave> m_stableSines;
    std::vector<size_t> m_stableSineStarts;
    bool m_finished = false;
    std::vector<float> m_aWeightPerBin;
    std::array<float, 180> m_aWeightQuarterTones{};
    std::vector<float> m_bandWidthPerBin;
    // |spectrum| of the bins both passes search, computed once per spectrum.
    std::vector<float> m_magnitudes;
    std::vector<int> m_peakCandidates;
    // The feature pass's weights of the on-pitch and between-pitch grids, raised to the
    // saliences' weighting power.
    std::array<float, kPitches + 1> m_weightsG{};
    std::array<float, kPitches + 1> m_weightsH{};
    // The tuned pass's weights, from the quarter-tone table, raised likewise.
    std::array<float, kPitches + 1> m_tunedWeightsG{};
    std::array<float, kPitches + 1> m_tunedWeightsH{};
    bool m_weighting = true;
    std::array<float, 2> m_amplitudeCorrection = {0.41f, -0.85f};
    std::array<float, 2> m_frequencyCorrection = {1.07f, -0.68f};
    // Each pitch's frequency in bins.
    std::array<float, kPitches> m_pitchBins{};
    TuningDetector m_tuningDetector;
};
