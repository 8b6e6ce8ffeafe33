#pragma once
/*
 * HVX::tarvon::IWaveformAnalyzer: the interface of the spectral waveform analyzers. Audio goes in
 * block by block (interleaved float or 16-bit samples), Finished ends the input, and the shared
 * WaveformData record comes out. One thread feeds an analyzer; analyzers take no lock.
 * Calling order: construct, AddAudio any number of times, Finished, GetWaveformData.
 */
#include <cstdint>
#include <memory>

#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/render/WaveformRenderArgs.h"

namespace HVX::tarvon {

class IWaveformAnalyzer {
public:
    virtual ~IWaveformAnalyzer() = default;
    virtual void AddAudio(const float* samples, int channels, int frames) = 0;
    virtual void AddAudio(const int16_t* samples, int channels, int frames) = 0;
    virtual std::shared_ptr<WaveformData> GetWaveformData() = 0;
    virtual void Finished() = 0;
    virtual int GetAnalyzerVersion() = 0;
    // A feature pass over frames start .. end for the analyzers that compute on demand; true when
    // a value was computed.
    virtual bool CalculateFeatureTracks(const WaveformRenderArgs& args, int startFrame,
                                        int endFrame) = 0;

protected:
    // The analyzer's own render request, built for style 1.
    WaveformRenderArgs m_renderArgs{1};
};

}  // namespace HVX::tarvon
