#pragma once
/*
 * The exported functions of the beat-grid and cue-point engine, called by the analysis
 * pipeline with the beat tracker's result and the song's waveform object.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HVXNewWaveform;

// One energy segment given to the cue-point detection: its start time and energy level.
struct HVXTimeEnergyPair {
    static HVXTimeEnergyPair pairWithTime(double time, int32_t energy) { return {time, energy}; }
    std::string description() const;

    double time = 0.0;
    int32_t energy = 0;
};

// The answer of the cue-point detection: the start granule and one score per granule.
class HVXDetectedCuePointInfo {
public:
    static HVXDetectedCuePointInfo detectedCuePointInfoWithStartBeat(
        int32_t startBeat, std::vector<double> preAnalysisScores) {
        return HVXDetectedCuePointInfo(startBeat, std::move(preAnalysisScores));
    }

    int32_t startBeat() const { return m_startBeat; }
    const std::vector<double>& preAnalysisScores() const { return m_preAnalysisScores; }

private:
    HVXDetectedCuePointInfo(int32_t startBeat, std::vector<double> scores)
        : m_startBeat(startBeat), m_preAnalysisScores(std::move(scores)) {}

    int32_t m_startBeat;
    std::vector<double> m_preAnalysisScores;
};

// Corrects the tracker's beats against the waveform's analysis record, extends them to both
// ends of the song (half beats when the corrected tempo is below 100 BPM) and returns them in
// outBeats with true; the tempo and downbeat are written in every case. An empty list or a
// tempo <= 0 gives false with the list handed back unchanged. The four pointers must not be null
// (checked by assertion).
bool HVXEnergeticAdjustBeatmarks(const std::vector<double>& beatTimes,
                                 std::vector<double>* outBeats, double* inOutTempo,
                                 double* outDownbeatTime, HVXNewWaveform* waveform,
                                 double duration);

// Scores the song's granules as section starts (beats and pairs taken in the given order,
// downbeatTime becoming beat position 0) and returns the start granule with the scores; none
// for a missing waveform.
std::optional<HVXDetectedCuePointInfo> HVXDetectCuePointInfo(
    const std::vector<HVXTimeEnergyPair>& energyLevels, HVXNewWaveform* waveform,
    const std::vector<double>& beats, int32_t count, double tempo, double downbeatTime,
    double duration);

// The downbeat of a beat list: its first beat, 0 for an empty list.
double HVXEnergeticDownbeatTime(const std::vector<double>& beatTimes, double tempo,
                                double duration);
