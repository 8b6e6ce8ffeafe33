#pragma once
/*
 * The melody and beats layers of the Velloc style, drawn over an image: the melody as a band with
 * a vertical gradient and an inner glow that fades with the distance to the band's edge, the
 * beats as a band in the beat colour. Array forms work from post-processed feature arrays (melody
 * array 2, beats array 1); bitmap forms from a float coverage bitmap, the beats with a lit bevel.
 * Also the squared distance transform they need. Standard library only.
 *
 * framesPerSecond is the record's sample rate / hop size. Tuning values that size work areas
 * (glow and bevel sizes) are clamped to their tuning ranges.
 */
#include <array>
#include <cstdint>
#include <vector>

#include "engine/waveform/render/ARGB.h"
#include "engine/waveform/render/Bitmap.h"
#include "engine/waveform/render/FeaturePostProcessing.h"
#include "engine/waveform/render/WaveformRenderArgs.h"

namespace HVX::tarvon {

// Squared distance transform of one row (lower envelope of parabolas): out[q] is the minimum over
// p of (q - p)^2 + f[p]. The second form reuses its scratch vectors.
void dt(const float* f, float* out, int n);
void dt(const float* f, float* out, int n, std::vector<int>& v, std::vector<float>& z);

// Distance of each pixel to the nearest uncovered one, a source value of 1 counting as 255
// pixels; over the smaller of the two sizes.
void DistanceTransform(BitmapData<float> source, BitmapData<float> target);

// The tuning values clamped to their ranges ("Melody Inner Glow Size", "Beats Bevel Size").
double MelodyInnerGlowSize(const WaveformRenderArgs& args);
double BeatsBevelSize(const WaveformRenderArgs& args);

void ApplyBeatsStyle(const WaveformRenderArgs& args,
                     const std::array<PostProcessedFeatureArray, 4>& arrays, double framesPerSecond,
                     BitmapData<ARGB> image);
void ApplyMelodyStyle(const WaveformRenderArgs& args,
                      const std::array<PostProcessedFeatureArray, 4>& arrays,
                      double framesPerSecond, int margin, BitmapData<ARGB> image);

void ApplyMelodyStyle(const WaveformRenderArgs& args, BitmapData<float> coverage,
                      BitmapData<ARGB> image);
void ApplyBeatsStyle(const WaveformRenderArgs& args, BitmapData<float> coverage,
                     BitmapData<ARGB> image);

}  // namespace HVX::tarvon
