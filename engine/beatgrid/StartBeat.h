#pragma once
/*
 * Choice of the beat on which a corrected grid begins: the first strong onset of the first
 * 20 s that falls on a beat, walked back by phrases of 16 and 8 beats while melody is heard
 * before it; failing that, the latest of beats 0 to 8 before which the song is silent and at
 * which loud melody begins.
 */
#include "AudioFileBeats.h"
#include "WaveformFeatures.h"

namespace HVX::tarvon {

class WaveformData;

// A grid whose first beat is the chosen start; tempo doubled when half beats are enabled.
AudioFileBeats SelectStartBeat(const AudioFileBeats& grid, const WaveformFeatures& data);
AudioFileBeats SelectStartBeat(const AudioFileBeats& grid, const WaveformData& data);

// Sum of melodic loudness (array 2) over the frames between two beat positions, per second.
double GetMelodyLoudnessBetweenBeats(const AudioFileBeats& beats, const WaveformFeatures& data,
                                     double fromPosition, double toPosition);
double GetMelodyLoudnessBetweenBeats(const AudioFileBeats& beats, const WaveformData& data,
                                     double fromPosition, double toPosition);

}  // namespace HVX::tarvon
