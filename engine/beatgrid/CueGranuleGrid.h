#pragma once
/*
 * The granule grid shared by the cue-point detectors: where granule 0 lies, how many granules a
 * song has, their features, and the search for the start granule.
 */
#include <cstdint>
#include <vector>

#include "AudioFileBeats.h"
#include "CuePointDetection.h"

namespace HVX::tarvon {

struct CueGranuleGrid {
    // The grid anchored at the normalized beat position of anchorTime, in units of `division`
    // beats: the first granule lies `firstOffset` units from the anchor rounded to a multiple
    // of 64, 32 empty granules follow when padEnd is set. False when the song has no granule or
    // more than can be a song's.
    bool Build(const WaveformFeatures& data, const AudioFileBeats& beats, double anchorTime,
               double division, int64_t firstOffset, bool padEnd);

    double Time(double position) const;
    double Position(double time) const;

    // The granule of index i, or an empty granule past either end of the list.
    const GranuleFeatures& At(int64_t i) const;

    // The start candidate after the quiet-intro, accent, step-back and walk-back rules
    // (before the lower bound), and that lower bound.
    void FindStart(int64_t& candidate, int64_t& minStart) const;

    AudioFileBeats grid;
    double division = 1.0;
    int64_t k0 = 0;
    int64_t endBeat = 0;
    double lastBeat = 0.0;
    std::vector<GranuleFeatures> granules;
};

}  // namespace HVX::tarvon
