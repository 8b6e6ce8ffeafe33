#pragma once
// The request of WaveformRenderer::RenderSVG, and its beat outline.
#include <utility>
#include <vector>

#include "engine/waveform/render/FeaturePostProcessing.h"

namespace HVX::tarvon {

struct SvgWaveformRenderArgs {
    double pixelsPerSecond = 100.0;  // horizontal scale of the whole song
    double height = 100.0;           // document height in pixels
};

// The beat outline as (x, level) points from (0, 0.8) to (width, 0.8): each peak (seconds, 8.8
// magnitude) rises at its time, holds for 0.48 px and falls over 0.4 px per pixel per second; a
// peak earlier than the one before merges into it.
std::vector<std::pair<double, double>> SvgBeatOutline(const BeatPeaks& peaks,
                                                      double pixelsPerSecond, double amp,
                                                      double width);

}  // namespace HVX::tarvon
