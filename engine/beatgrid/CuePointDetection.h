#pragma once
/*
 * Cue-point candidate scoring: every granule (one beat, or half a beat when the grid's half
 * beats are enabled) is scored as a possible section start from the onset strength (array 1)
 * and melodic loudness (array 2) of a waveform record, and the start granule for the song's cue
 * points is chosen: normally the downbeat, moved past a quiet intro or back through a loud
 * stretch, never before the song's first beat. Granule 0 lies k0 units before the downbeat,
 * normally 32 before it.
 */
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "AudioFileBeats.h"
#include "WaveformFeatures.h"

namespace HVX::tarvon {

class WaveformData;

// (time in seconds, energy level)
using TimeEnergyPair = std::pair<double, int32_t>;

struct GranuleFeatures {
    // An empty granule: every value 0.
    GranuleFeatures() = default;
    // The features of the span [startTime, endTime) in seconds.
    GranuleFeatures(const WaveformFeatures& data, double startTime, double endTime);
    GranuleFeatures(const WaveformData& data, double startTime, double endTime);

    // The power mean of one feature array over a window that rises along half a Hann curve from
    // riseStart to riseEnd, stays at 1 and falls from fallStart to fallEnd (seconds); values
    // below threshold count as 0.
    static double WeightedAverage(const WaveformFeatures& data, int32_t featureArray,
                                  double riseStart, double riseEnd, double fallStart,
                                  double fallEnd, double threshold, double power);

    double level2 = 0.0;
    double level1 = 0.0;
    double peak2 = 0.0;
    double peak1 = 0.0;
    double levelSum = 0.0;
    int32_t energyLevel = 0;
};

struct CuePointDetectionData {
    std::vector<TimeEnergyPair> cuePoints;
    std::vector<TimeEnergyPair> secondaryCuePoints;
    std::vector<double> scoreCurve;                  // every granule's score
    double startTime = 0.0;                          // start of granule 0, seconds
    double beatLength = 1.0;                         // duration of granule 0, seconds
    std::vector<double> preAnalysisScores;           // scores of the scored range, 0 elsewhere
    int32_t startBeat = 0;                           // granule of the first section
    std::vector<std::vector<double>> granuleTracks;  // level2, peak1 and level1 per granule
    double granuleTracksStartTime = 0.0;
    double granuleTracksBeatLength = 1.0;
};

// Scores the granules of the grid. Only the first pair's time of energyLevels is used (as the
// anchor instead of the downbeat); count and keepDetectionOrder are not used. Never fails: where
// it cannot score, the record keeps its defaults.
std::unique_ptr<CuePointDetectionData> DetectLikelyCuePointsV3(
    const WaveformFeatures& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count, bool keepDetectionOrder);
std::unique_ptr<CuePointDetectionData> DetectLikelyCuePointsV3(
    const WaveformData& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count, bool keepDetectionOrder);

}  // namespace HVX::tarvon
