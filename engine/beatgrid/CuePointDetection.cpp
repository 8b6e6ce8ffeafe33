/*
 * Reduces the frames of a waveform record to a few loudness values per granule and scores how
 * strongly the music changes at each granule. WeightedAverage does the reduction for the
 * GranuleFeatures constructor, which CueGranuleGrid::Build runs once per granule.
 * DetectLikelyCuePointsV3 then copies the values into tracks, asks FindStart for the first section
 * and lets CalculateScore compare the granules before and after each index through DifferenceSum.
 * The stages fill one record in turn, so an early return leaves the later fields at their
 * defaults.
 */
#include "CuePointDetection.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "CueGranuleGrid.h"
#include "Hanning.h"

namespace HVX::tarvon {

namespace {

constexpr int kWindow = 128;  // granules around the scored one: 64 before, 63 after
constexpr int kCentre = 64;

using Series = std::array<double, kWindow>;

// The averaged change across the middle of the window: `width`-granule groups `lag` apart,
// falls weighted by fallWeight (-1 keeps their sign).
double DifferenceSum(const Series& values, int32_t lag, int32_t step, int32_t width,
                     double fallWeight) {
    // Lag 32, step 32, width 1 compares 32 single pairs, 64 with 32 up to 95 with 63. Step 4
    // instead averages eight pairs for each of the 4 phases before taking the absolute value, so
    // changes within a phase can cancel. Width 32 gives one difference of two means. Indices must
    // stay inside the window, which limits lag to 64.
    const int groups = lag / step;
    const int count = (std::max(step, width) - 1) / width;
    double total = 0.0;
    for (int k = 0; k <= count; ++k) {
        double d = 0.0;
        for (int m = 0; m < groups; ++m) {
            for (int j = 0; j < width; ++j) {
                const int i = kCentre + k * width + m * step + j;
                d += values[i] - values[i - lag];
            }
        }
        d /= static_cast<double>(width * groups);
        total += d >= 0.0 ? d : std::fabs(d) * fallWeight;
    }
    return total / (count + 1);
}

// Sums changes over 32, 16 and 8 granules around the index. If peak1 steps from 10 to 40 there,
// the first term is 96 * 30 = 2880, and the opposite step gives 0.8 of that. Beyond the ends of
// the list At supplies zeros, so the edges are compared with silence.
double CalculateScore(const CueGranuleGrid& grid, int64_t index) {
    Series p{};
    Series a{};
    Series b{};
    for (int i = 0; i < kWindow; ++i) {
        const GranuleFeatures& granule = grid.At(index - kCentre + i);
        p[i] = granule.peak1;
        a[i] = granule.level2;
        b[i] = granule.level1;
    }
    double change = 96.0 * DifferenceSum(p, 32, 32, 1, 0.8);
    change += 96.0 * DifferenceSum(p, 16, 16, 1, 0.8);
    change += 96.0 * DifferenceSum(p, 8, 8, 1, 0.9);
    change += 98.304 * DifferenceSum(a, 32, 4, 1, 0.4);
    change += 245.76 * DifferenceSum(b, 32, 4, 1, 0.4);
    const double level = 3.2 * DifferenceSum(p, 32, 32, 32, -1.0) +
                         1.6 * DifferenceSum(p, 16, 16, 16, -1.0) +
                         0.8 * DifferenceSum(p, 8, 8, 8, -1.0);
    // Only a net rise earns the level bonus: a step from 10 to 40 adds 5.6 * 30 = 168, a fall adds
    // 0.
    return (level >= 0.0 ? level : 0.0) + change;
}

}  // namespace

GranuleFeatures::GranuleFeatures(const WaveformFeatures& data, double startTime, double endTime) {
    const double s = startTime;
    const double e = endTime;
    const double length = e - s;
    // The windows lead the granule slightly: for 10.0 to 10.5 s this one rises from 9.94 to 9.99
    // and falls from 10.44 to 10.49. With equal lengths, one granule's fall coincides with the
    // next one's rise. Power 1.2 stays near a plain mean, while power 5 is pulled towards the
    // loudest frames.
    level2 = WeightedAverage(data, 2, s - 0.12 * length, s - 0.02 * length, e - 0.12 * length,
                             e - 0.02 * length, 0.0, 1.2);
    peak2 = WeightedAverage(data, 2, s - 0.12 * length, s - 0.02 * length, e - 0.12 * length,
                            e - 0.02 * length, 0.0, 5.0);
    level1 = WeightedAverage(data, 1, s - 0.18 * length, s - 0.12 * length, e - 0.18 * length,
                             e - 0.12 * length, 0.3, 1.2);
    peak1 = WeightedAverage(data, 1, s - 0.18 * length, s - 0.12 * length, e - 0.18 * length,
                            e - 0.12 * length, 0.3, 5.0);
    levelSum = level2 + level1;
}

GranuleFeatures::GranuleFeatures(const WaveformData& data, double startTime, double endTime)
    : GranuleFeatures(ReadWaveformFeatures(data), startTime, endTime) {}

double GranuleFeatures::WeightedAverage(const WaveformFeatures& data, int32_t featureArray,
                                        double riseStart, double riseEnd, double fallStart,
                                        double fallEnd, double threshold, double power) {
    const double sr = data.sampleRate;
    const double h = data.hopSize;
    if (!(sr > 0.0) || !(h > 0.0) || featureArray < 0 || featureArray > 2) return 0.0;
    const WaveformFeatures::Array& array = data.arrays[featureArray];
    const double first = std::max(0.0, std::floor(sr * riseStart / h));
    const double end =
        std::min(std::ceil(sr * fallEnd / h), static_cast<double>(data.arrays[0].FrameCount()));
    double sum = 0.0;
    if (end > first) {
        for (int64_t i = static_cast<int64_t>(first); i < static_cast<int64_t>(end); ++i) {
            // Negative values would make pow return NaN. With 0.0 as the first argument, std::max
            // also turns a NaN into 0.
            const double x = std::max(0.0, static_cast<double>(array.Value(i)));
            const double v = x < threshold ? 0.0 : x;
            // A frame is weighted by the time of its middle, hence the half.
            const double t = h * (static_cast<double>(i) + 0.5) / sr;
            double w = 0.0;
            if (t <= riseStart || t >= fallEnd) {
                w = 0.0;
            } else if (t < riseEnd) {
                w = Hanning((t - riseStart) / (2.0 * (riseEnd - riseStart)));
            } else if (t <= fallStart) {
                w = 1.0;
            } else {
                w = Hanning((t - fallStart) / (2.0 * (fallEnd - fallStart)) + 0.5);
            }
            sum += w * std::pow(v, power);
        }
    }
    // The area under the window, in frames: 50 for a granule of 0.5 s at 100 frames per second. It
    // is not reduced at the song's ends, so frames that do not exist count as silence.
    const double frames =
        (((riseEnd - riseStart) + (fallEnd - fallStart)) / 2.0 + (fallStart - riseEnd)) * sr / h;
    const double mean = frames > 0.0 ? sum / frames : sum;
    // The root undoes the power. The first factor depends on the frame rate alone: at 128 frames
    // per second it is 64 to the power 5/6, which is 32.
    return std::pow(sr / (2.0 * h), 0.8333333333333334) * std::pow(mean, 1.0 / power);
}

std::unique_ptr<CuePointDetectionData> DetectLikelyCuePointsV3(
    const WaveformFeatures& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t, bool) {
    auto record = std::make_unique<CuePointDetectionData>();
    // The caller's pairs are the answer only while there is no grid; they are cleared once Build
    // succeeds.
    record->cuePoints = energyLevels;
    if (!(data.sampleRate > 0.0) || data.hopSize <= 0) return record;

    const double division = beats.GetHalfBeatsEnabled() ? 2.0 : 1.0;
    const double anchorTime =
        energyLevels.empty() ? beats.GetDownbeatTime() : energyLevels.front().first;
    CueGranuleGrid grid;
    if (!grid.Build(data, beats, anchorTime, division, -32, true)) return record;
    record->cuePoints.clear();

    const int64_t n = static_cast<int64_t>(grid.granules.size());
    const double startTime = grid.Time(static_cast<double>(grid.k0));
    const double beatLength = grid.Time(static_cast<double>(grid.k0 + 1)) - startTime;
    record->granuleTracks.assign(3, std::vector<double>(n));
    for (int64_t i = 0; i < n; ++i) {
        record->granuleTracks[0][i] = grid.granules[i].level2;
        record->granuleTracks[1][i] = grid.granules[i].peak1;
        record->granuleTracks[2][i] = grid.granules[i].level1;
    }
    record->granuleTracksStartTime = startTime;
    record->granuleTracksBeatLength = beatLength;
    // Below 16 the grid's end rounds down to 0, so no real granule lies at or after position 0 and
    // there is nothing to score.
    if (grid.lastBeat < 16.0) return record;

    int64_t j = 0;
    int64_t minStart = 0;
    grid.FindStart(j, minStart);

    record->preAnalysisScores.assign(n, 0.0);
    if (j + 96 < n) {
        // With n = 192 and j = 32 this scores 48 to 111. The last granule compared, i + 31, is at
        // most n - 50, ahead of the 32 padding granules.
        for (int64_t i = std::max<int64_t>(0, j + 16); i <= n - 81; ++i) {
            record->preAnalysisScores[i] = CalculateScore(grid, i);
        }
    }
    record->scoreCurve = record->preAnalysisScores;
    for (int64_t i = 0; i < n; ++i) {
        // 0.0 marks an index not scored yet. An index whose score really is 0 is computed again
        // with the same result.
        if (record->scoreCurve[i] == 0.0) record->scoreCurve[i] = CalculateScore(grid, i);
    }
    record->startTime = startTime;
    record->beatLength = beatLength;
    // FindStart does not apply its own lower bound to the candidate, so that is done here.
    record->startBeat = static_cast<int32_t>(std::max(j, minStart));
    return record;
}

std::unique_ptr<CuePointDetectionData> DetectLikelyCuePointsV3(
    const WaveformData& data, const AudioFileBeats& beats,
    const std::vector<TimeEnergyPair>& energyLevels, int32_t count, bool keepDetectionOrder) {
    return DetectLikelyCuePointsV3(ReadWaveformFeatures(data), beats, energyLevels, count,
                                   keepDetectionOrder);
}

}  // namespace HVX::tarvon
