#pragma once
/*
 * The beat grid passed between the beat-grid correction, the cue-point detectors and the
 * waveform renderer: beat times in seconds with the song's overall tempo, duration and downbeat.
 * Construction matches the density of the list to the tempo by whole octaves (dropping every
 * second beat or inserting midpoints); the position queries convert between times and fractional
 * beat positions counted from the downbeat, extrapolating beyond both ends.
 *
 * A plain copyable value. The position lookup remembers where it stopped (searchIndex) so that
 * sweeps over increasing times cost linear time; one object must therefore not be queried from
 * two threads at once.
 */
#include <cstdint>
#include <vector>

namespace HVX {

class AudioFileBeats {
public:
    enum ExtrapolateMethod {
        EdgeIntervals = 0,  // first interval before the list, last interval after it
        AveragePeriod = 1,  // averagePeriod on both sides
    };

    AudioFileBeats() = default;
    AudioFileBeats(const std::vector<double>& beatTimes, double overallTempo, double duration);

    const std::vector<double>& GetBeats() const { return beats; }
    double GetOverallTempo() const { return overallTempo; }
    double GetDuration() const { return duration; }
    double GetDownbeatTime() const { return downbeatTime; }
    void SetDownbeatTime(double time);

    static double GetHalfBeatsTempoThreshold() { return 100.0; }
    bool GetHalfBeatsEnabled() const {
        return overallTempo > 0.0 && overallTempo < GetHalfBeatsTempoThreshold();
    }

    // Position of `time` relative to the downbeat, times scale (2 counts half beats).
    double GetNormalizedBeatPosition(double time, double scale, ExtrapolateMethod method) const;
    double GetTimeAtNormalizedBeatPosition(double position, double scale,
                                           ExtrapolateMethod method) const;

    // Raw positions: 0 is the first entry of beats.
    double GetNormalizedBeatPositionInternal(double time, ExtrapolateMethod method) const;
    double GetTimeAtNormalizedBeatPositionInternal(double position, ExtrapolateMethod method) const;

    // The grid's state, read by the renderer and by tests of the normalisation.
    std::vector<double> beats;
    double overallTempo = 0.0;
    double duration = 0.0;
    double downbeatTime = 0.0;
    double downbeatPosition = 0.0;
    double averagePeriod = 0.0;
    double lastBeatTime = 0.0;
    double lastBeatPosition = 0.0;
    mutable uint64_t searchIndex = 0;

private:
    void NormalizeDensity();
};

namespace tarvon {

// Folds tempo by powers of two into (maximum / 2, maximum] from above and into
// [low, 2 low) from below, low being minimum or, for a narrow range, maximum / 2.
double FixTempoRange(double tempo, double minimum, double maximum);

}  // namespace tarvon
}  // namespace HVX
