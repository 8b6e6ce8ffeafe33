#pragma once
/*
 * HVX::tarvon::WaveformAnalyzerFast: the streaming spectral analyzer the system uses. Input is
 * summed to mono; frames of `len` samples start every `hop` = len / 4 samples; two frames share
 * one complex FFT (FFTW, single precision, out of place, unscaled); each spectrum is Hann-windowed
 * in the frequency domain, A-weighted and merged onto a roughly logarithmic axis of N values. From
 * a sliding history of 13 spectrum frames, each frame (six frames late) yields one value of
 * feature arrays 1, 2 and 3. The weighted geometric means of the feature step are taken as
 * exponentials of weighted sums of logarithms, each spectrum frame's logarithms computed once.
 * Memory stays bounded: 13 spectra and their logarithms, 3 smoothed spectra and a sample
 * buffer compacted as it is consumed; no allocation per block once running, and none for the
 * record's arrays either when ReserveSamples was given the song's length.
 */
#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/waveform/analysis/AlignedAllocator.h"
#include "engine/waveform/analysis/IWaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/analysis/WaveformInput.h"
#include "platform/fftw/HVXFFT.h"

namespace HVX::tarvon {

class WaveformAnalyzerFast : public IWaveformAnalyzer {
public:
    using Frame = std::vector<float, aligned_allocator<float>>;

    static const int s_AnalyzerVersion;

    explicit WaveformAnalyzerFast(int sampleRate);
    // Fills `data` (when not null) in place of a new record.
    WaveformAnalyzerFast(int sampleRate, std::shared_ptr<WaveformData> data);

    // Room in the record's feature arrays for a song of `samples` sample frames.
    void ReserveSamples(int64_t samples);
    void AddAudio(const float* samples, int channels, int frames) override;
    void AddAudio(const int16_t* samples, int channels, int frames) override;
    std::shared_ptr<WaveformData> GetWaveformData() override { return m_data; }
    void Finished() override;
    int GetAnalyzerVersion() override { return s_AnalyzerVersion; }
    bool CalculateFeatureTracks(const WaveformRenderArgs&, int, int) override { return false; }

    void Initialize();
    int CalculateUsefulBinCount() const;
    void ProcessDual();
    void ProcessBlockDual(const float* a, const float* b, int hop);
    void ProcessFFT(const std::complex<float>* spectrum, int count);
    // Takes the spectrum frame into the history; `frame` is left holding reusable storage.
    void ProcessMagnitudes(Frame& frame);
    void AnalyzeFeatures() {}
    bool CalculateFeatureTracksInternal(const WaveformRenderArgs&, WaveformData&, int, int) const {
        return false;
    }

    int fftLength() const { return m_len; }
    int hop() const { return m_hop; }
    // Values per spectrum frame (N), known once the first frame is made; 0 before.
    int spectrumFrameSize() const {
        return m_historyCount > 0 ? static_cast<int>(P(kHistory - 1).size()) : 0;
    }

private:
    static constexpr int kHistory = 13;
    static constexpr int kSmoothed = 3;

    using LogFrame = std::vector<double, aligned_allocator<double>>;

    // Spectrum history right-aligned: P(12) is the newest frame, missing frames are zeros;
    // LogP(k) holds the natural logarithms of P(k)'s values. HistorySlot is -1 when missing.
    int HistorySlot(int k) const;
    const Frame& P(int k) const;
    const LogFrame& LogP(int k) const;
    const Frame& Q(int k) const;
    // Geometric means of 21 weighted factors, taken through the factors' logarithms.
    void SmoothInFrequency(const Frame& x, const LogFrame& logs, Frame& out);
    void SustainedFrame(int first, int last);
    // The time-smoothed frame T from P(1) .. P(11).
    void TimeSmooth();
    void AppendFeatures(float transient, float sustained, float loudTransient);

    std::shared_ptr<WaveformData> m_data;
    WaveformInput m_audio;
    double m_sampleRate;
    int m_len = 4096;
    int m_log2Len = 12;
    int m_hop = 1024;
    bool m_finished = false;
    double m_inputGain = 1.0;
    int m_analyzerMode = 1;
    std::vector<float> m_aWeighting;
    const HVXFFTPlan* m_fftPlan = nullptr;
    // The packed frame pair, its transform (out of place: FFTW's in-place plan of this size
    // copies through a buffer of its own) and the two unpacked spectra.
    HVXAlignedFloats m_packed;
    HVXAlignedFloats m_transform;
    HVXAlignedFloats m_unpacked;

    std::array<Frame, kHistory> m_history;
    std::array<LogFrame, kHistory> m_logHistory;
    int m_historyStart = 0;
    int m_historyCount = 0;
    std::array<Frame, kSmoothed> m_smoothed;
    int m_smoothedStart = 0;
    int m_smoothedCount = 0;
    Frame m_frame;
    Frame m_zeroFrame;
    LogFrame m_zeroLogFrame;
    LogFrame m_logSums;
    Frame m_timeSmoothed;
    Frame m_background;
    Frame m_sustained;
    Frame m_excess;
    Frame m_midBandWeights;
    // The values whose mid-band weight is not 0.
    int m_midBandFirst = 0;
    int m_midBandLast = -1;
};

}  // namespace HVX::tarvon
