#pragma once
/*
 * HVX::tarvon::WaveformAnalyzerBeta: the earlier analyzer (same input path, spectrum frames,
 * pass schedule and lifecycle as WaveformAnalyzer) with these changes: it can fill a record it
 * is given and then leaves that record's analyzer mode alone; array 3 comes from a doubly
 * geometric-blurred spectrum in the rows above 90; the array-2 image keeps the array-1 values in
 * its two top and bottom rows; and with `fftView` set it publishes the unscaled columns of
 * arrays 1 to 3 in feature tracks 1 to 3 and fills the `linkedData` record by an image-based
 * pass instead of the transient pass.
 */
#include <memory>

#include "engine/waveform/analysis/WaveformAnalyzer.h"

namespace HVX::tarvon {

class WaveformAnalyzerBeta : public WaveformAnalyzer {
public:
    static const int s_AnalyzerVersion;

    explicit WaveformAnalyzerBeta(int sampleRate);
    // Fills `data` (when not null) in place of a new record.
    WaveformAnalyzerBeta(int sampleRate, std::shared_ptr<WaveformData> data);

    int GetAnalyzerVersion() override { return s_AnalyzerVersion; }
    bool CalculateFeatureTracks(const WaveformRenderArgs& args, int startFrame,
                                int endFrame) override;

    bool CalculateFeatureTracksInternal(const WaveformRenderArgs& args, WaveformData& target,
                                        int startFrame, int endFrame) const;
    // The pass on the `linkedData` record.
    bool CalculateFeatureTracksInternal3(const WaveformRenderArgs& args, WaveformData& target,
                                         int startFrame, int endFrame) const;

private:
    // The pass of CalculateFeatureTracksInternal, or with `linked` that of
    // CalculateFeatureTracksInternal3: arrays 1 and 2 differ, arrays 0 and 3 are common.
    bool FeaturePass(const WaveformRenderArgs& args, WaveformData& target, int startFrame,
                     int endFrame, bool linked) const;
    // Rows 3 .. H-3 of the columns whose array-3 frame is unset, from the doubly
    // geometric-blurred spectrum.
    static void HighBandImage(const PassWindow& window, const WaveformData& target,
                              const Bitmap<float>& d, Bitmap<float>& out);
    // The array-2 image of the linked pass: loudness-weighted mid-band excess, no upper ramp.
    static void LoudSustainedImage(const PassWindow& window, const WaveformData& target,
                                   const Bitmap<float>& a, const Bitmap<float>& c,
                                   Bitmap<float>& out);
};

}  // namespace HVX::tarvon
