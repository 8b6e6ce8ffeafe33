#pragma once
// Pieces shared by the column-streamed styles.
#include <cstdint>
#include <vector>

#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/waveform/render/WaveformRenderArgs.h"

namespace HVX::tarvon {

// Beat-line strength (0 .. 255) per column from the grid. With valueSeconds > 0 each beat is
// first moved onto that value grid and rounded to the nearest column, and with pallisBeatWindow
// only the beats around the range are walked.
std::vector<uint8_t> BeatLineStrength(const AudioFileBeats& grid, const WaveformRenderArgs& args,
                                      int columns, double valueSeconds);

}  // namespace HVX::tarvon

namespace HVX::tarvon {

// The Pallis stripe period in beats for z = 4 x pixel scale x beats per column (at most 4).
double PallisStripePeriod(double z);

}  // namespace HVX::tarvon
