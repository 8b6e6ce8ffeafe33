#pragma once
/*
 * HVX::tarvon::WaveformAnalyzer: the earlier spectral waveform analyzer. Input is summed to mono
 * and cut into frames of `len` samples every `hop` = len / 4 samples (two frames per complex
 * radix-2 FFT); each frame becomes a spectrum frame (A-weighted, Hann-windowed magnitudes of up
 * to 1023 bins, merged pairwise above value 80: 223 values at the common rates) that is kept
 * for the whole song (about 38 kB per second at 44.1 kHz). Every 441000 input frames and at
 * Finished a feature pass turns the spectrum frames not yet computed into the four feature
 * arrays of the WaveformData, with 16 frames of context on each side; the last 16 frames thus
 * never get values. Finished empties the spectrum frames; a later pass reads emptied frames as
 * zero columns.
 *
 * One thread at a time: passes run inside AddAudio and Finished, and an outside
 * CalculateFeatureTracks must not overlap them. No lock is taken; the data's `valid` flag is set
 * last by Finished.
 */
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"
#include "engine/waveform/analysis/BlockBuffer.h"
#include "engine/waveform/analysis/IWaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/analysis/WaveformInput.h"
#include "engine/waveform/render/Bitmap.h"

namespace HVX::tarvon {

class WaveformAnalyzer : public IWaveformAnalyzer {
public:
    using SpectrumFrame = std::vector<float>;

    static const int s_AnalyzerVersion;
    // Input frames between two feature passes during input.
    static constexpr uint32_t kFramesPerPass = 441000;

    explicit WaveformAnalyzer(int sampleRate);

    void AddAudio(const float* samples, int channels, int frames) override;
    void AddAudio(const int16_t* samples, int channels, int frames) override;
    std::shared_ptr<WaveformData> GetWaveformData() override { return m_data; }
    void Finished() override;
    int GetAnalyzerVersion() override { return s_AnalyzerVersion; }
    bool CalculateFeatureTracks(const WaveformRenderArgs& args, int startFrame,
                                int endFrame) override;

    void Initialize();
    void ProcessDual();
    void ProcessBlockDual(const float* a, const float* b, int hop);
    void Process();
    void ProcessBlock(const float* frame, int hop);
    void ProcessFFT(std::complex<float>* spectrum, int count);
    void ProcessFFT2(std::complex<float>* spectrum, int count);
    int CalculateUsefulBinCount() const;
    void AnalyzeFeatures();
    bool CalculateFeatureTracksInternal(const WaveformRenderArgs& args, WaveformData& target,
                                        int startFrame, int endFrame) const;
    bool CalculateFeatureTracksInternal2(const WaveformRenderArgs& args, WaveformData& target,
                                         int startFrame, int endFrame) const;

    // The request of the analyzer's own passes, open to its owner.
    WaveformRenderArgs& renderArgs() { return m_renderArgs; }
    int fftLength() const { return m_len; }
    int hop() const { return m_hop; }
    int spectrumFrameCount() const { return m_spectra.GetSize(); }
    // Frame i as stored; empty once emptied.
    const SpectrumFrame& spectrumFrame(int i) const { return m_spectra[i]; }

protected:
    using ComplexVector = std::vector<std::complex<float>, aligned_allocator<std::complex<float>>>;

    // Spectrum frames of context on each side of a pass, and the radius of its filters.
    static constexpr int kContext = 16;
    static constexpr int kBlurRadius = 6;

    // The window of one pass: spectrum frames j - 16 .. m + 15 as columns of S.
    struct PassWindow {
        int j = 0;
        int m = 0;
        int width = 0;
        int height = 0;
        Bitmap<float> spectrogram;
    };

    // Column-norm exponent and final factor of one stored array: value = 6 * post(norm).
    enum class Finish { Plain, RootTimes06, Root, Times02, Power07 };

    // Beta: keeps a given record and writes no analyzer mode.
    WaveformAnalyzer(int sampleRate, std::shared_ptr<WaveformData> data, bool keepsGivenData);

    // Range selection and spectrogram window (with feature track 0 when `fftView` is set);
    // false when the range holds nothing to compute.
    bool PreparePass(const WaveformRenderArgs& args, WaveformData& target, int startFrame,
                     int endFrame, PassWindow& window) const;
    // Empties the spectrum frames below `limit`; their storage is released.
    void EmptySpectraBelow(int64_t limit);

    static Bitmap<float> CopyOf(Bitmap<float>& image);
    static bool IsSet(const WaveformData& target, int array, int frame);
    // The array-1 image: smoothed excess over V times the background, weighted by 1/row.
    static void TransientImage(const PassWindow& window, const Bitmap<float>& b,
                               const Bitmap<float>& c, double v, Bitmap<float>& out);
    // The loudness-weighted transient image (array 3 here, array 1 of the Beta's linked pass).
    static void LoudTransientImage(const PassWindow& window, const Bitmap<float>& b,
                                   const Bitmap<float>& c, double v, Bitmap<float>& out);
    // Array 2: mid-band excess of the time-wise geometric mean over its background, computed
    // for the columns whose array-2 frame is unset. `clearEdges` zeroes rows 0-2 and the last two.
    static void SustainedImage(const PassWindow& window, const WaveformData& target,
                               const Bitmap<float>& a, const Bitmap<float>& c, bool clearEdges,
                               Bitmap<float>& out);
    // Stores column x of `image` for every unset frame of array p in the window; with
    // `publish`, the unscaled column also enters feature track p.
    static void StoreArray(const PassWindow& window, WaveformData& target, int p,
                           const Bitmap<float>& image, float q, Finish finish, bool publish);
    static void AppendTrackColumn(WaveformData& target, int track, int frame,
                                  WaveformData::FeatureTrack column);

    std::shared_ptr<WaveformData> m_data;
    BlockBuffer<SpectrumFrame> m_spectra{512};

private:
    void AfterInput(double inputGain);

    bool m_keepsGivenData = false;
    WaveformInput m_audio;
    double m_sampleRate;
    int m_len = 4096;
    int m_log2Len = 12;
    int m_hop = 1024;
    ComplexVector m_input;
    ComplexVector m_spectrum;
    std::vector<float> m_aWeighting;
    SpectrumFrame m_frame;
    bool m_finished = false;
    double m_inputGain = 1.0;
    // Input frames counted modulo 2^32 for the pass schedule.
    uint32_t m_featureCounter = 0;
    uint32_t m_counterAtLastPass = 0;
    int m_analyzerMode = 1;
    int m_emptiedBelow = 0;
    int m_spectrumFrameSize = 0;
};

}  // namespace HVX::tarvon
