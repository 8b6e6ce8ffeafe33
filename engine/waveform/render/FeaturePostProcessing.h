#pragma once
/*
 * Feature post-processing of the waveform renderer: the stored feature arrays become display
 * values in the 8.8 scale (256 stands for 1.0, at most 32767). The beats feature becomes bumps at
 * detected beat peaks, the melody a decaying peak hold, smoothed for the Harmovexia styles and
 * upsampled otherwise. The numeric helpers here are shared by the styles; the steps that need the
 * renderer's data and grid are members of WaveformRenderer.
 */
#include <cstdint>
#include <utility>
#include <vector>

namespace HVX::tarvon {

// One post-processed feature: the value at time t is
// values[t * sampleRate / samplesPerValue - firstValueIndex].
struct PostProcessedFeatureArray {
    std::vector<int16_t> values;
    double samplesPerValue = 0.0;
    int32_t firstValueIndex = 0;
    double sampleRate = 0.0;
};

// (time in seconds, magnitude in the 8.8 scale)
using BeatPeaks = std::vector<std::pair<double, double>>;

// The multiplier that maps feature values to half band heights in the Harmovexia styles.
constexpr double kHarmovexiaAmplitude = 1.0893617021276596;

// Windowed-sinc low pass of x at index i; values beyond the ends count as 0.
double FilterValue(const std::vector<double>& x, int index, double width);
std::vector<double> SmoothValues(const std::vector<double>& x, double width);
// Each value becomes a cap 13 radius / 64 positions wide on each side.
std::vector<double> RoundMelody(const std::vector<double>& x, int radius);
// Adaptive smoothing: busy stretches are filtered less than calm ones.
std::vector<double> SmoothMelody(const std::vector<double>& x, double strength);
// Smoothed, locally minimal, with the first 33 and last 80 values faded to 0.
std::vector<double> SmoothCueCurve(const std::vector<double>& x);
// Catmull-Rom upsampling, kept within 0 .. 32767.
std::vector<int16_t> Upsample(const std::vector<int16_t>& x, int factor);
// The beats envelope: a rise holds the peak, then falls along a quarter ellipse to the lift.
void BeatEnvelope(std::vector<int16_t>& values);
inline double CalculateBeatShape(double x) { return 0.8 * x * x - 1.8 * x + 1.0; }

// A double truncated toward zero into [lowest, highest]; NaN gives 0.
int64_t TruncClamp(double value, int64_t lowest, int64_t highest);

}  // namespace HVX::tarvon
