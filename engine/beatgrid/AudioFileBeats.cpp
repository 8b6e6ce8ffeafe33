/*
 * Fits a list of beat times to a stated tempo, then converts between seconds and fractional beat
 * numbers by linear interpolation between neighbouring beats. The constructor records the last
 * beat and the mean spacing from the list as given, and the density step rescales position and
 * spacing as it thins or fills the list. The public queries shift and scale around
 * downbeatPosition and leave the lookup to the Internal pair. A separate helper folds a single
 * tempo by octaves into a range.
 */
#include "AudioFileBeats.h"

#include <cmath>

namespace HVX {

namespace {

// A density factor beyond 2^8 either way means coincident beats or an absurd tempo; such a
// list is left as given instead of being thinned or filled without end.
constexpr double kMaxDensityOctaves = 8.0;

double FirstInterval(const std::vector<double>& b) { return b[1] - b[0]; }

}  // namespace

AudioFileBeats::AudioFileBeats(const std::vector<double>& beatTimes, double overallTempo,
                               double duration)
    : beats(beatTimes), overallTempo(overallTempo), duration(duration) {
    const size_t n = beats.size();
    if (n >= 1) {
        downbeatTime = beats.front();
        lastBeatTime = beats.back();
        lastBeatPosition = static_cast<double>(n - 1);
    }
    if (n >= 2) {
        averagePeriod = (beats.back() - beats.front()) / static_cast<double>(n - 1);
        if (overallTempo > 0.0) NormalizeDensity();
    }
}

void AudioFileBeats::NormalizeDensity() {
    const double span = beats.back() - beats.front();
    // Rounds the log2 of the list's own tempo over the overall tempo. Beats 0.5 s apart against a
    // tempo of 60 give log2(120 / 60) = 1, so every second beat goes. Coincident beats make span 0
    // and the result infinite, which the next check catches.
    const double octaves = std::floor(
        std::log2(60.0 * static_cast<double>(beats.size() - 1) / span / overallTempo) + 0.5);
    if (!std::isfinite(octaves) || std::fabs(octaves) > kMaxDensityOctaves) return;
    double m = std::exp2(octaves);
    // m is a power of two, so both loops end at exactly 1.
    while (m > 1.75) {
        if (beats.size() >= 2) {
            std::vector<double> kept;
            kept.reserve((beats.size() + 1) / 2);
            for (size_t i = 0; i < beats.size(); i += 2) kept.push_back(beats[i]);
            beats.swap(kept);
        }
        // Position and period change together so that lastBeatTime still fits: beats 0, 1, 2, 3
        // become 0, 2 with period 2, and the dropped beat at 3 has position 1.5.
        lastBeatPosition *= 0.5;
        averagePeriod *= 2.0;
        m *= 0.5;
    }
    while (m < 0.6) {
        if (beats.size() >= 2) {
            std::vector<double> filled;
            filled.reserve(2 * beats.size() - 1);
            for (size_t i = 0; i + 1 < beats.size(); ++i) {
                filled.push_back(beats[i]);
                filled.push_back((beats[i] + beats[i + 1]) * 0.5);
            }
            filled.push_back(beats.back());
            beats.swap(filled);
        }
        lastBeatPosition *= 2.0;
        averagePeriod *= 0.5;
        m *= 2.0;
    }
}

void AudioFileBeats::SetDownbeatTime(double time) {
    downbeatTime = time;
    // The downbeat need not be a listed beat, so its position may be fractional or negative.
    downbeatPosition = GetNormalizedBeatPositionInternal(time, EdgeIntervals);
}

double AudioFileBeats::GetNormalizedBeatPosition(double time, double scale,
                                                 ExtrapolateMethod method) const {
    return (GetNormalizedBeatPositionInternal(time, method) - downbeatPosition) * scale;
}

double AudioFileBeats::GetTimeAtNormalizedBeatPosition(double position, double scale,
                                                       ExtrapolateMethod method) const {
    // Undoes the scale first and the downbeat shift second, the reverse of
    // GetNormalizedBeatPosition; scale must not be 0.
    return GetTimeAtNormalizedBeatPositionInternal(position / scale + downbeatPosition, method);
}

double AudioFileBeats::GetNormalizedBeatPositionInternal(double time,
                                                         ExtrapolateMethod method) const {
    const size_t n = beats.size();
    if (n < 2) return 0.0;
    const bool average = method == AveragePeriod;
    if (time < beats[0]) {
        const double step = average ? averagePeriod : FirstInterval(beats);
        return step > 0.0 ? (time - beats[0]) / step : 0.0;
    }
    if (average && averagePeriod > 0.0 && time > lastBeatTime) {
        return (time - lastBeatTime) / averagePeriod + lastBeatPosition;
    }
    const double lastInterval = beats[n - 1] - beats[n - 2];
    if (time > beats[n - 1] && lastInterval > 0.0) {
        return static_cast<double>(n - 1) + (time - beats[n - 1]) / lastInterval;
    }
    size_t i = static_cast<size_t>(searchIndex);
    if (i >= n) {
        i = n - 1;
        searchIndex = i;
    }
    // The remembered interval only serves times from its start onwards; an earlier time restarts
    // the scan at the first beat.
    if (beats[i] > time) {
        i = 0;
        searchIndex = 0;
    }
    for (; i < n - 1; ++i) {
        if (beats[i + 1] >= time) {
            searchIndex = i;
            const double interval = beats[i + 1] - beats[i];
            const double fraction = interval > 0.0 ? (time - beats[i]) / interval : 0.0;
            return static_cast<double>(i) + fraction;
        }
    }
    return 0.0;
}

double AudioFileBeats::GetTimeAtNormalizedBeatPositionInternal(double position,
                                                               ExtrapolateMethod method) const {
    const size_t n = beats.size();
    if (n < 2) return 0.0;
    const bool average = method == AveragePeriod;
    // Truncation toward zero, kept in floating point so that no position is out of integer range.
    const double k = std::trunc(position);
    if (k < 0.0) {
        const double step = average ? averagePeriod : FirstInterval(beats);
        return beats[0] + step * position;
    }
    if (average && averagePeriod > 0.0 && position > lastBeatPosition) {
        return lastBeatTime + averagePeriod * (position - lastBeatPosition);
    }
    // Compared as doubles before the cast, so that i + 1 is a valid index.
    if (k + 1.0 < static_cast<double>(n)) {
        const size_t i = static_cast<size_t>(k);
        return beats[i] + (beats[i + 1] - beats[i]) * (position - k);
    }
    const double last = static_cast<double>(n - 1);
    return beats[n - 1] + (position - last) * (beats[n - 1] - beats[n - 2]);
}

namespace tarvon {

double FixTempoRange(double tempo, double minimum, double maximum) {
    if (!(minimum > 0.0) || !(maximum > minimum)) return tempo;
    // When the maximum is below twice the minimum, doubling could overshoot: for 100 to 150, 90
    // would become 180, so low is 75 and 90 stays.
    const double low = maximum < 2.0 * minimum ? maximum / 2.0 : minimum;
    if (tempo > maximum) tempo *= std::exp2(-std::ceil(std::log2(tempo / maximum)));
    // For 80 to 160, a tempo of 50 gives floor(log2(50 / 80)) = -1 and is doubled to 100.
    if (low > tempo && tempo > 0.0) tempo *= std::exp2(-std::floor(std::log2(tempo / low)));
    return tempo;
}

}  // namespace tarvon
}  // namespace HVX
