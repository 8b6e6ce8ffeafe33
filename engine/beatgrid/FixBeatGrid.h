#pragma once
/*
 * Correction of a tracked beat grid against the song's onset strength: a steady tracker grid is
 * replaced by a strictly uniform grid whose tempo comes from the tracker's tempo checked against
 * the onset autocorrelation tempo, and whose phase comes from a six-stage search over the onset
 * signal; the grid is then extended back to the song's start and begins on the chosen start
 * beat, which becomes its downbeat.
 */
#include <cstdint>

#include "AlignedVector.h"
#include "AudioFileBeats.h"
#include "WaveformFeatures.h"

namespace HVX::tarvon {

class WaveformData;

// Writes the corrected grid to output; always returns true. The record is only read.
bool FixBeatGrid(const AudioFileBeats& input, AudioFileBeats& output, const WaveformFeatures& data);
bool FixBeatGrid(const AudioFileBeats& input, AudioFileBeats& output, const WaveformData& data);

// Version number of this correction.
int32_t GetFixBeatGridVersion();

// output = input with beats added before its first beat back to the start of the song.
// input and output may be the same object.
void ExtendBeatGridToBeginning(const AudioFileBeats& input, AudioFileBeats& output);

// Score of the grid of period `period` frames and phase `phase` (in periods) against a per-frame
// signal: each beat collects the squared values within +-period/24 of it, Hann weighted.
// perBeat receives the per-beat sums; the fourth argument is ignored.
double CalculateBeatScore(const AlignedVector<double>& values, double period, double phase,
                          double ignored, AlignedVector<double>& perBeat);

// Ascending-order comparison for a C-style sort.
template <class T>
int32_t FloatComparator(const void* a, const void* b) {
    const T x = *static_cast<const T*>(a);
    const T y = *static_cast<const T*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace HVX::tarvon
