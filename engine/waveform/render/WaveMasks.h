#pragma once
/*
 * Wave masks: the anti-aliased vertical band of one image column whose half-height follows a
 * feature's values over a span of fractional value positions (four values per analysis hop, 8.8
 * scale). A mask holds one coverage byte per row (0 nothing, 255 full), centred on the row
 * position (n | 1) / 2. Rows are measured in 1/256 pixel. Standard library only; no state.
 *
 * These edge accumulators add 255 per edge (the column mask renderers' CalcArea adds 256), hence
 * their own namespace.
 */
#include <cstdint>
#include <vector>

#include "engine/waveform/render/WaveformRenderArgs.h"

namespace HVX::tarvon::wavemask {

// Adds one edge of weight 255 * sign between the 8.8 positions y0 <= y1 (p0 = y0 >> 8,
// p1 = y1 >> 8) to the coverage buffer of n + 1 entries. Inside the buffer the increments of one
// call add up to 255 * sign.
void CalcArea(int32_t* buffer, int n, int32_t y0, int32_t y1, int32_t p0, int32_t p1, int sign);

// The mask (mask.size() rows) of the column whose value positions run from a to b; all zero when
// a < 2, b >= values.size() - 3 or a >= b. Feature 2 and 3 thin the band's solid core unless the
// request is monochrome.
void CalculateWaveMask(const WaveformRenderArgs& args, const std::vector<int16_t>& values, double a,
                       double b, std::vector<uint8_t>& mask, int feature, double height);

// The variant of the Dremmen style: half-open windows, interpolated window ends, an offset added
// to both window maxima and no per-feature scaling.
void CalculateWaveMaskNormal(const WaveformRenderArgs& args, const std::vector<int16_t>& values,
                             double a, double b, std::vector<uint8_t>& mask, double height,
                             int offset);

// Linear interpolation of values at x; the last segment is extended beyond the end.
double LinearLookup(const std::vector<int16_t>& values, double x);

}  // namespace HVX::tarvon::wavemask
