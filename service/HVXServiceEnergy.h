#pragma once
/*
 * Energy levels of the local analysis service.
 *
 * A segment's level (1 to 10) grows with its loudness and with its rhythm density and never
 * falls when either rises: loudness maps linearly from kQuietDb (0) to kLoudDb (1); density is
 * the mean onset count of the 14 bands of its classifier features (the third feature of each
 * band), mapped to d / (d + kDensityHalf); the level is 1 + round(9 × (0.6 × loudness + 0.4 ×
 * density)). The song's overall energy is the duration-weighted mean level, rounded.
 */
#include <vector>

namespace HVXService {

inline constexpr double kQuietDb = -36.0;
inline constexpr double kLoudDb = -6.0;
inline constexpr double kDensityHalf = 8.0;

struct EnergyInput {
    double startTime = 0.0;
    double endTime = 0.0;
    double volumeDb = 0.0;
    std::vector<double> features;
};

struct EnergyLevel {
    double startTime = 0.0;
    double endTime = 0.0;
    int level = 1;
};

double rhythmDensity(const std::vector<double>& features);
int energyLevel(double volumeDb, const std::vector<double>& features);
// Levels in chronological order.
std::vector<EnergyLevel> energyLevels(std::vector<EnergyInput> segments);
// 0 without segments.
int overallEnergy(const std::vector<EnergyLevel>& levels);
// The level of the segment holding the time, else of the nearest one; 0 without segments.
int energyLevelAt(const std::vector<EnergyLevel>& levels, double time);

}  // namespace HVXService
