/*
 * Chooses the concrete analyzer for a render request and returns it as an owned interface pointer.
 * The caller's share of the record moves into the analyzer.
 */
#include "CreateWaveformAnalyzer.h"

#include <utility>

#include "engine/waveform/analysis/WaveformAnalyzerBeta.h"
#include "engine/waveform/analysis/WaveformAnalyzerFast.h"

namespace HVX::tarvon {

std::unique_ptr<IWaveformAnalyzer> CreateWaveformAnalyzer(const WaveformRenderArgs& args,
                                                          int sampleRate,
                                                          std::shared_ptr<WaveformData> data) {
    if (args.fftView || args.betaAnalyzer > 0)
        return std::make_unique<WaveformAnalyzerBeta>(sampleRate, std::move(data));
    return std::make_unique<WaveformAnalyzerFast>(sampleRate, std::move(data));
}

std::unique_ptr<IWaveformAnalyzer> CreateWaveformAnalyzer(const WaveformRenderArgs& args,
                                                          int sampleRate) {
    // Goes through the longer overload so that the choice between analyzers is made in one place.
    return CreateWaveformAnalyzer(args, sampleRate, nullptr);
}

}  // namespace HVX::tarvon
