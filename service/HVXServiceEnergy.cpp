/*
 * Rates each segment's energy from loudness and onset counts, then condenses the ratings for the
 * song. energyLevels sorts its own copy of the segments by start and rates each through
 * energyLevel, which calls rhythmDensity. Its result feeds overallEnergy and energyLevelAt, which
 * read the list without changing it.
 */
#include "HVXServiceEnergy.h"

#include <algorithm>
#include <cmath>

namespace HVXService {

namespace {

constexpr int kBands = 14;
constexpr int kFeaturesPerBand = 13;
// Feature 0 is the tempo; each band's onset count is its third feature.
constexpr int kOnsetCountOffset = 1 + 2;

}  // namespace

double rhythmDensity(const std::vector<double>& features) {
    double sum = 0.0;
    for (int band = 0; band < kBands; ++band) {
        const size_t index = size_t(kOnsetCountOffset + kFeaturesPerBand * band);
        // Bands beyond a short feature list add nothing, yet the divisor stays 14, so missing
        // bands lower the density.
        if (index >= features.size()) break;
        const double value = features[index];
        if (std::isfinite(value) && value > 0.0) sum += value;
    }
    return sum / kBands;
}

int energyLevel(double volumeDb, const std::vector<double>& features) {
    // NaN is caught first because clamp would pass it through to the rounding below.
    const double loudness =
        std::isnan(volumeDb) ? 0.0
                             : std::clamp((volumeDb - kQuietDb) / (kLoudDb - kQuietDb), 0.0, 1.0);
    const double density = rhythmDensity(features);
    const double dense = density / (density + kDensityHalf);
    // At -6 dB with density 8, loudness is 1 and dense is 0.5, so the score is 0.8 and the level 1
    // + round(7.2) = 8.
    const double score = 0.6 * loudness + 0.4 * dense;
    return std::clamp(1 + int(std::lround(9.0 * score)), 1, 10);
}

std::vector<EnergyLevel> energyLevels(std::vector<EnergyInput> segments) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    std::vector<EnergyLevel> levels;
    levels.reserve(segments.size());
    for (const EnergyInput& segment : segments) {
        levels.push_back(
            {segment.startTime, segment.endTime, energyLevel(segment.volumeDb, segment.features)});
    }
    return levels;
}

int overallEnergy(const std::vector<EnergyLevel>& levels) {
    double weighted = 0.0, total = 0.0, plain = 0.0;
    for (const EnergyLevel& level : levels) {
        const double length = std::max(0.0, level.endTime - level.startTime);
        weighted += length * level.level;
        total += length;
        plain += level.level;
    }
    if (levels.empty()) return 0;
    // When no segment has a positive length, the plain mean avoids dividing by zero.
    return int(std::lround(total > 0.0 ? weighted / total : plain / double(levels.size())));
}

int energyLevelAt(const std::vector<EnergyLevel>& levels, double time) {
    int best = 0;
    double bestDistance = INFINITY;
    for (const EnergyLevel& level : levels) {
        // The end is exclusive, so a time on a shared boundary belongs to the segment starting
        // there.
        if (time >= level.startTime && time < level.endTime) return level.level;
        const double distance =
            std::min(std::fabs(time - level.startTime), std::fabs(time - level.endTime));
        // The strict comparison keeps the earlier entry when two are equally near.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = level.level;
        }
    }
    return best;
}

}  // namespace HVXService
