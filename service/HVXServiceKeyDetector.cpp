#include "HVXServiceKeyDetector.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace HVXService {

namespace {

// Indexed by the distance above the tonic in semitones.
constexpr std::array<double, 12> kMajorProfile = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                  0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr std::array<double, 12> kMinorProfile = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                  0.105, 0.747, 0.404, 0.067, 0.133, 0.330};
constexpr int kNotesPerBlock = 88;

double correlation(const PitchProfile& profile, const std::array<double, 12>& keyProfile,
                   int tonic) {
    double meanA = 0.0, meanB = 0.0;
    for (int i = 0; i < 12; ++i) {
        meanA += profile[i];
        meanB += keyProfile[i];
    }
    meanA /= 12.0;
    meanB /= 12.0;
    double covariance = 0.0, varianceA = 0.0, varianceB = 0.0;
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass) {
        const double a = profile[pitchClass] - meanA;
        const double b = keyProfile[(pitchClass - tonic + 12) % 12] - meanB;
        covariance += a * b;
        varianceA += a * a;
        varianceB += b * b;
    }
    if (varianceA <= 0.0 || varianceB <= 0.0) return 0.0;
    return covariance / std::sqrt(varianceA * varianceB);
}

void addNormalised(PitchProfile& profile, const PitchProfile& values) {
    const double sum = std::accumulate(values.begin(), values.end(), 0.0);
    if (sum <= 0.0 || !std::isfinite(sum)) return;
    for (int i = 0; i < 12; ++i) profile[i] += values[i] / sum;
}

double usable(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

}  // namespace

void addToProfile(PitchProfile& profile, const std::vector<double>& pitchProbabilities,
                  const std::vector<double>& features) {
    PitchProfile fromPitch{};
    for (size_t i = 0; i < pitchProbabilities.size() && i < 12; ++i) {
        fromPitch[i] = usable(pitchProbabilities[i]);
    }
    addNormalised(profile, fromPitch);
    PitchProfile fromFeatures{};
    for (size_t i = 0; i < features.size(); ++i) {
        fromFeatures[(i % kNotesPerBlock) % 12] += usable(features[i]);
    }
    addNormalised(profile, fromFeatures);
}

std::array<double, 24> keyScores(const PitchProfile& profile) {
    std::array<double, 24> scores{};
    for (int tonic = 0; tonic < 12; ++tonic) {
        scores[tonic] = correlation(profile, kMajorProfile, tonic);
        scores[12 + tonic] = correlation(profile, kMinorProfile, tonic);
    }
    return scores;
}

KeyDecision decideKey(const PitchProfile& profile) {
    const std::array<double, 24> scores = keyScores(profile);
    KeyDecision decision;
    decision.mainKey = int(std::max_element(scores.begin(), scores.end()) - scores.begin());
    const double best = scores[decision.mainKey];
    int runnerUp = -1;
    for (int key = 0; key < 24; ++key) {
        if (key != decision.mainKey && (runnerUp < 0 || scores[key] > scores[runnerUp])) {
            runnerUp = key;
        }
    }
    if (scores[runnerUp] > 0.0 && best - scores[runnerUp] <= kSecondKeyMargin) {
        decision.secondKey = runnerUp;
    }
    decision.confidence = std::clamp(best, 0.0, 1.0);
    const double total = std::accumulate(profile.begin(), profile.end(), 0.0);
    const double top = *std::max_element(profile.begin(), profile.end());
    decision.singleNote = total > 0.0 && top > kSingleNoteShare * total;
    return decision;
}

}  // namespace HVXService
