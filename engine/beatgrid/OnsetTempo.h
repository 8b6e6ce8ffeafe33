#pragma once
/*
 * Tempo estimate from the onset strength of a waveform record alone, independent of the beat
 * tracker: the onset curve at twice the frame rate is reduced to sharpened peaks, one window of
 * about 32 s is autocorrelated, and 459 candidate periods between 193 and 78 BPM are scored by
 * the autocorrelation at multiples of the period, with a preference for 128 BPM.
 */
#include <algorithm>
#include <cmath>

#include "AlignedVector.h"
#include "WaveformFeatures.h"

namespace HVX::tarvon {

class WaveformData;

// Beats per minute; -1 when onset array 1 is empty, 0 when no candidate forms a peak.
double EstimateOnsetTempo(const WaveformFeatures& data);
double EstimateOnsetTempo(const WaveformData& data);

// The autocorrelation at a fractional lag (Catmull-Rom, negative lags mirrored); 0 outside.
double ReadAutoCorrelation(const AlignedVector<float>& ac, double lag);

// Linear interpolation of an ascending table at x, 0 being the first entry and 1 the last.
template <class T>
double LookupValue(const AlignedVector<T>& table, double x) {
    const size_t n = table.size();
    if (n == 0) return 0.0;
    if (n == 1 || x <= 0.0) return table[0];
    const double y = static_cast<double>(n - 1) * std::min(1.0, x);
    const size_t i = std::min(static_cast<size_t>(std::floor(y)), n - 2);
    const T difference = table[i + 1] - table[i];
    return table[i] + difference * (y - static_cast<double>(i));
}

}  // namespace HVX::tarvon
