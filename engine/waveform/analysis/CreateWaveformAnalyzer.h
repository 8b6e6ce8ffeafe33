#pragma once
/*
 * HVX::tarvon::CreateWaveformAnalyzer: the analyzer a render request needs. WaveformAnalyzerBeta
 * when the request's `fftView` is set or its `betaAnalyzer` is above 0, otherwise
 * WaveformAnalyzerFast; either fills `data`, or a record of its own when `data` is empty.
 */
#include <memory>

#include "engine/waveform/analysis/IWaveformAnalyzer.h"
#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/render/WaveformRenderArgs.h"

namespace HVX::tarvon {

std::unique_ptr<IWaveformAnalyzer> CreateWaveformAnalyzer(const WaveformRenderArgs& args,
                                                          int sampleRate,
                                                          std::shared_ptr<WaveformData> data);
std::unique_ptr<IWaveformAnalyzer> CreateWaveformAnalyzer(const WaveformRenderArgs& args,
                                                          int sampleRate);

}  // namespace HVX::tarvon
