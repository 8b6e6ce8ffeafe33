#include "HVXEnergeticEngineUtils.h"

#include <cmath>
#include <cstdio>

#include "AudioFileBeats.h"
#include "CuePointDetection.h"
#include "FixBeatGrid.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "platform/assert/HVXAssert.h"

namespace {

// Beats are appended to the song's end only at an interval of at least this many seconds, so
// that equal or nearly equal last entries cannot append without end.
constexpr double kShortestAppendInterval = 0.1;
// A duration asking for more beats than this is not a song's; nothing is appended then.
constexpr double kMostAppendedBeats = 1 << 22;

std::vector<double> WithMidpoints(const std::vector<double>& beats) {
    if (beats.size() < 2) return beats;
    std::vector<double> filled;
    filled.reserve(2 * beats.size() - 1);
    for (size_t i = 0; i + 1 < beats.size(); ++i) {
        filled.push_back(beats[i]);
        filled.push_back((beats[i] + beats[i + 1]) * 0.5);
    }
    filled.push_back(beats.back());
    return filled;
}

void AppendToEnd(std::vector<double>& beats, double duration) {
    if (beats.size() < 2) return;
    const double interval = beats[beats.size() - 1] - beats[beats.size() - 2];
    double t = beats.back();
    if (!(interval >= kShortestAppendInterval) ||
        !((duration - t) / interval < kMostAppendedBeats)) {
        return;
    }
    while (duration > t + interval) {
        t += interval;
        beats.push_back(t);
    }
}

}  // namespace

bool HVXEnergeticAdjustBeatmarks(const std::vector<double>& beatTimes,
                                 std::vector<double>* outBeats, double* inOutTempo,
                                 double* outDownbeatTime, HVXNewWaveform* waveform,
                                 double duration) {
    HVX_ASSERT(waveform);
    HVX_ASSERT(outBeats);
    HVX_ASSERT(inOutTempo);
    HVX_ASSERT(outDownbeatTime);
    if (beatTimes.empty()) {
        *outBeats = beatTimes;
        *outDownbeatTime = 0.0;
        return false;
    }
    if (*inOutTempo <= 0.0) {
        *outBeats = beatTimes;
        *outDownbeatTime = beatTimes.front();
        return false;
    }
    // A time that is not a finite number is no beat; stored lists may hold such damage.
    std::vector<double> times;
    times.reserve(beatTimes.size());
    for (double t : beatTimes) {
        if (std::isfinite(t)) times.push_back(t);
    }
    if (times.empty()) {
        *outBeats = beatTimes;
        *outDownbeatTime = 0.0;
        return false;
    }
    const HVX::AudioFileBeats input(times, *inOutTempo, duration);
    HVX::AudioFileBeats fixed;
    HVX::AudioFileBeats extended;
    if (HVX::tarvon::FixBeatGrid(input, fixed, *waveform->waveformData())) {
        HVX::tarvon::ExtendBeatGridToBeginning(fixed, extended);
    } else {
        HVX::tarvon::ExtendBeatGridToBeginning(input, extended);
    }
    std::vector<double> out = extended.GetBeats();
    // Decided on the corrected tempo: the correction may fold a slow tempo to twice its value,
    // and midpoints on such a grid would put four marks on every beat.
    if (extended.GetHalfBeatsEnabled()) out = WithMidpoints(out);
    AppendToEnd(out, duration);
    *outBeats = std::move(out);
    *inOutTempo = extended.GetOverallTempo();
    *outDownbeatTime = extended.GetDownbeatTime();
    return true;
}

double HVXEnergeticDownbeatTime(const std::vector<double>& beatTimes, double tempo,
                                double duration) {
    return HVX::AudioFileBeats(beatTimes, tempo, duration).GetDownbeatTime();
}

std::string HVXTimeEnergyPair::description() const {
    char text[96];
    std::snprintf(text, sizeof text, "<HVXTimeEnergyPair: %p> {energy = %d; time = %.17g;}",
                  static_cast<const void*>(this), energy, time);
    return text;
}

std::optional<HVXDetectedCuePointInfo> HVXDetectCuePointInfo(
    const std::vector<HVXTimeEnergyPair>& energyLevels, HVXNewWaveform* waveform,
    const std::vector<double>& beats, int32_t count, double tempo, double downbeatTime,
    double duration) {
    if (!waveform) return std::nullopt;
    HVX::AudioFileBeats grid(beats, tempo, duration);
    grid.SetDownbeatTime(downbeatTime);
    std::vector<HVX::tarvon::TimeEnergyPair> pairs;
    pairs.reserve(energyLevels.size());
    for (const HVXTimeEnergyPair& pair : energyLevels) pairs.emplace_back(pair.time, pair.energy);
    const auto record =
        HVX::tarvon::DetectLikelyCuePointsV3(*waveform->waveformData(), grid, pairs, count, false);
    return HVXDetectedCuePointInfo::detectedCuePointInfoWithStartBeat(record->startBeat,
                                                                      record->preAnalysisScores);
}
