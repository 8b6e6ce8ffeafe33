#include "HVXServiceKeyDetector.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

namespace HVXService {

namespace {

constexpr int kNotesPerBlock = 88;
constexpr double kHeardShare = 0.1;

constexpr KeyModel kServiceKeyModel = {
    // Key profiles, indexed by the distance above the tonic in semitones: the mean pitch-class
    // profiles (as keyEvidence makes them) of the one-key songs of the benchmark corpus's fit part
    // (bench/KeyCorpus.h), each source's mean weighed alike. The other values are those whose worst
    // source scored best when left out (profiles fitted on the other sources, songs of the one left
    // out scored). bench/key_fit reproduces them; bench/key_accuracy reports on the rest.
    {0.1619, 0.0136, 0.1262, 0.0104, 0.1614, 0.0654, 0.0305, 0.1755, 0.0149, 0.1205, 0.0129,
     0.1068},
    {0.1820, 0.0059, 0.1209, 0.1302, 0.0364, 0.1000, 0.0148, 0.1677, 0.0520, 0.0416, 0.1125,
     0.0361},
    {0.2624, 0.0026, 0.1086, 0.0036, 0.1109, 0.1073, 0.0054, 0.2321, 0.0039, 0.1082, 0.0066,
     0.0484},
    {0.2708, 0.0026, 0.0648, 0.1160, 0.0045, 0.1112, 0.0021, 0.2026, 0.0853, 0.0072, 0.1170,
     0.0158},
    0.6,
    0.05,
    -1,
    0.05,
    0.06,
    0.25,
};

// Scores are correlations; kConfidenceScale turns their differences into a softmax share.
constexpr double kConfidenceScale = 20.0;

// The profiles the service first used, kept only so that single-note songs keep their key.
constexpr PitchProfile kSingleNoteMajorProfile = {0.748, 0.060, 0.488, 0.082, 0.670, 0.460,
                                                  0.096, 0.715, 0.104, 0.366, 0.057, 0.400};
constexpr PitchProfile kSingleNoteMinorProfile = {0.712, 0.084, 0.474, 0.618, 0.049, 0.460,
                                                  0.105, 0.747, 0.404, 0.067, 0.133, 0.330};

constexpr double kSingleNoteSecondKeyMargin = 0.03;

constexpr double kMinimumLength = 1e-3;
constexpr double kMaximumLength = 1e9;

// The lowest note with at least kHeardShare of the loudest note's salience.
size_t lowestHeardNote(const std::array<double, kNotesPerBlock>& notes) {
    const double loudest = *std::max_element(notes.begin(), notes.end());
    size_t note = 0;
    while (note + 1 < notes.size() && notes[note] < kHeardShare * loudest) ++note;
    return note;
}

double usable(double value) { return std::isfinite(value) && value > 0.0 ? value : 0.0; }

double sum(const PitchProfile& profile) {
    return std::accumulate(profile.begin(), profile.end(), 0.0);
}

void normalise(PitchProfile& profile) {
    const double total = sum(profile);
    if (total <= 0.0 || !std::isfinite(total)) {
        profile.fill(0.0);
        return;
    }
    for (double& value : profile) value /= total;
}

// The profile as seen from a tonic: entry i is the pitch class i semitones above it.
PitchProfile fromTonic(const PitchProfile& profile, int tonic) {
    PitchProfile rotated;
    for (int i = 0; i < 12; ++i) rotated[size_t(i)] = profile[size_t((i + tonic) % 12)];
    return rotated;
}

double correlation(const PitchProfile& a, const PitchProfile& b) {
    const double meanA = sum(a) / 12.0, meanB = sum(b) / 12.0;
    double covariance = 0.0, varianceA = 0.0, varianceB = 0.0;
    for (size_t i = 0; i < 12; ++i) {
        covariance += (a[i] - meanA) * (b[i] - meanB);
        varianceA += (a[i] - meanA) * (a[i] - meanA);
        varianceB += (b[i] - meanB) * (b[i] - meanB);
    }
    if (varianceA <= 0.0 || varianceB <= 0.0) return 0.0;
    return covariance / std::sqrt(varianceA * varianceB);
}

bool isMinor(int key) { return key >= 12; }
int tonicOf(int key) { return key % 12; }

// A key's profiles placed on its tonic, pitch class 0 = A.
struct KeyProfiles {
    PitchProfile upper, bass;
};

KeyProfiles keyProfiles(int key, const KeyModel& model) {
    const int shift = (12 - tonicOf(key)) % 12;
    return {fromTonic(isMinor(key) ? model.minorUpper : model.majorUpper, shift),
            fromTonic(isMinor(key) ? model.minorBass : model.majorBass, shift)};
}

double fit(const KeyEvidence& evidence, const KeyProfiles& profiles, const KeyModel& model) {
    return correlation(evidence.upper, profiles.upper) +
           model.bassWeight * correlation(evidence.bass, profiles.bass);
}

std::array<double, 24> keyScores(const KeyEvidence& evidence, const KeyModel& model) {
    std::array<double, 24> scores{};
    for (int key = 0; key < 24; ++key) {
        scores[size_t(key)] = fit(evidence, keyProfiles(key, model), model);
    }
    return scores;
}

int bestKey(const std::array<double, 24>& scores) {
    return int(std::max_element(scores.begin(), scores.end()) - scores.begin());
}

int relativeKey(int key) { return isMinor(key) ? (tonicOf(key) + 3) % 12 : (key + 9) % 12 + 12; }

// The share of the bass on its kMixBassWeakest weakest pitch classes.
double bassSpread(const KeyEvidence& evidence) {
    PitchProfile bass = evidence.bass;
    std::partial_sort(bass.begin(), bass.begin() + kMixBassWeakest, bass.end());
    return std::accumulate(bass.begin(), bass.begin() + kMixBassWeakest, 0.0);
}

// The two keys of the best-fitting even mix of two keys' profiles, the better scored first, when
// the bass plays more pitch classes than one key holds and the mix fits more than gain better
// than the best single key. A stretch holding two keys (a key change heard as one stretch) fits
// their mix far better than any one key, whose best fit is then often a key between the two.
std::optional<std::pair<int, int>> keyMix(const KeyEvidence& evidence,
                                          const std::array<double, 24>& scores,
                                          const KeyModel& model, double gain) {
    if (!std::isfinite(gain) || bassSpread(evidence) < model.mixBassSpread) return std::nullopt;
    std::array<KeyProfiles, 24> profiles;
    for (int key = 0; key < 24; ++key) profiles[size_t(key)] = keyProfiles(key, model);
    double bestFit = *std::max_element(scores.begin(), scores.end()) + gain;
    std::optional<std::pair<int, int>> mix;
    for (size_t first = 0; first < 24; ++first) {
        for (size_t second = first + 1; second < 24; ++second) {
            KeyProfiles mixed;
            for (size_t i = 0; i < 12; ++i) {
                mixed.upper[i] = 0.5 * (profiles[first].upper[i] + profiles[second].upper[i]);
                mixed.bass[i] = 0.5 * (profiles[first].bass[i] + profiles[second].bass[i]);
            }
            const double mixFit = fit(evidence, mixed, model);
            if (mixFit > bestFit) {
                bestFit = mixFit;
                mix = scores[first] >= scores[second] ? std::pair(int(first), int(second))
                                                      : std::pair(int(second), int(first));
            }
        }
    }
    return mix;
}

// The key of a stretch: the key of a two-key mix fitting far better than any one key; else the
// best-scored key, or its relative key when the scores are close and the bass favours it.
int decidedKey(const KeyEvidence& evidence, const std::array<double, 24>& scores,
               const KeyModel& model) {
    if (const auto mix = keyMix(evidence, scores, model, model.mixGain)) return mix->first;
    const int best = bestKey(scores);
    const int relative = relativeKey(best);
    const PitchProfile& bass =
        model.tonicPhase < 0 ? evidence.bass : evidence.phaseBass[size_t(model.tonicPhase)];
    if (scores[size_t(best)] - scores[size_t(relative)] < model.relativeMargin &&
        bass[size_t(tonicOf(relative))] > bass[size_t(tonicOf(best))]) {
        return relative;
    }
    return best;
}

// The share of the softmax of the scaled scores that falls on the key.
double probability(const std::array<double, 24>& scores, int key) {
    const double top = *std::max_element(scores.begin(), scores.end());
    double total = 0.0;
    for (double score : scores) total += std::exp(kConfidenceScale * (score - top));
    return std::exp(kConfidenceScale * (scores[size_t(key)] - top)) / total;
}

// The decision the service has always given a single note: the best correlation with the early
// profiles, and a second key within kSingleNoteSecondKeyMargin of it.
KeyDecision singleNoteDecision(const PitchProfile& whole) {
    std::array<double, 24> scores{};
    for (int key = 0; key < 24; ++key) {
        scores[size_t(key)] =
            correlation(fromTonic(whole, tonicOf(key)),
                        isMinor(key) ? kSingleNoteMinorProfile : kSingleNoteMajorProfile);
    }
    KeyDecision decision;
    decision.singleNote = true;
    decision.mainKey = bestKey(scores);
    const double best = scores[size_t(decision.mainKey)];
    std::array<double, 24> others = scores;
    others[size_t(decision.mainKey)] = -2.0;
    const int runnerUp = bestKey(others);
    if (others[size_t(runnerUp)] > 0.0 &&
        best - others[size_t(runnerUp)] <= kSingleNoteSecondKeyMargin) {
        decision.secondKey = runnerUp;
    }
    decision.confidence = std::clamp(best, 0.0, 1.0);
    return decision;
}

bool isSingleNote(const KeyEvidence& evidence) {
    return *std::max_element(evidence.whole.begin(), evidence.whole.end()) > kSingleNoteShare;
}

double lengthOf(const TimedKeyEvidence& stretch) {
    const double length = stretch.endTime - stretch.startTime;
    return std::isfinite(length) ? std::clamp(length, kMinimumLength, kMaximumLength)
                                 : kMinimumLength;
}

void addWeighted(PitchProfile& total, const PitchProfile& profile, double weight) {
    for (size_t i = 0; i < 12; ++i) total[i] += profile[i] * weight;
}

}  // namespace

const KeyModel& serviceKeyModel() { return kServiceKeyModel; }

bool KeyEvidence::isEmpty() const { return sum(whole) <= 0.0; }

KeyEvidence keyEvidence(const std::vector<double>& pitchProbabilities,
                        const std::vector<double>& features) {
    KeyEvidence evidence;
    PitchProfile fromPitch{};
    for (size_t i = 0; i < pitchProbabilities.size() && i < 12; ++i) {
        fromPitch[i] = usable(pitchProbabilities[i]);
    }
    normalise(fromPitch);
    std::array<double, kNotesPerBlock> notes{};
    for (size_t i = 0; i < features.size(); ++i) notes[i % kNotesPerBlock] += usable(features[i]);
    const size_t bassEnd = lowestHeardNote(notes) + kBassNotes;
    for (size_t note = 0; note < notes.size(); ++note) {
        (note < bassEnd ? evidence.bass : evidence.upper)[note % 12] += notes[note];
    }
    for (size_t i = 0; i < features.size(); ++i) {
        const size_t note = i % kNotesPerBlock;
        if (note < bassEnd) {
            evidence.phaseBass[i / kNotesPerBlock % kBarPhases][note % 12] += usable(features[i]);
        }
    }
    for (PitchProfile& bass : evidence.phaseBass) normalise(bass);
    for (size_t i = 0; i < 12; ++i) evidence.whole[i] = evidence.bass[i] + evidence.upper[i];
    normalise(evidence.whole);
    normalise(evidence.bass);
    normalise(evidence.upper);
    addWeighted(evidence.whole, fromPitch, 1.0);
    addWeighted(evidence.upper, fromPitch, 1.0);
    normalise(evidence.whole);
    normalise(evidence.upper);
    return evidence;
}

KeyDecision decideKey(const KeyEvidence& evidence, const KeyModel& model) {
    KeyDecision decision;
    if (evidence.isEmpty()) return decision;
    if (isSingleNote(evidence)) return singleNoteDecision(evidence.whole);
    const std::array<double, 24> scores = keyScores(evidence, model);
    decision.mainKey = decidedKey(evidence, scores, model);
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

KeyDecision decideSongKey(const std::vector<TimedKeyEvidence>& stretches, const KeyModel& model) {
    KeyEvidence song;
    std::map<int, double> timeByKey;
    double totalTime = 0.0;
    for (const TimedKeyEvidence& stretch : stretches) {
        if (stretch.evidence.isEmpty()) continue;
        const double length = lengthOf(stretch);
        addWeighted(song.bass, stretch.evidence.bass, length);
        addWeighted(song.upper, stretch.evidence.upper, length);
        addWeighted(song.whole, stretch.evidence.whole, length);
        for (size_t phase = 0; phase < song.phaseBass.size(); ++phase) {
            addWeighted(song.phaseBass[phase], stretch.evidence.phaseBass[phase], length);
        }
        timeByKey[decideKey(stretch.evidence, model).mainKey] += length;
        totalTime += length;
    }
    normalise(song.bass);
    normalise(song.upper);
    normalise(song.whole);
    for (PitchProfile& bass : song.phaseBass) normalise(bass);

    KeyDecision decision = decideKey(song, model);
    if (song.isEmpty() || decision.singleNote) return decision;
    // The keys by the time they hold, ties to the better score.
    const std::array<double, 24> scores = keyScores(song, model);
    std::vector<std::pair<int, double>> byTime(timeByKey.begin(), timeByKey.end());
    std::stable_sort(byTime.begin(), byTime.end(), [&scores](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return scores[size_t(a.first)] > scores[size_t(b.first)];
    });
    if (byTime.size() > 1 && byTime[1].second >= kSecondKeyShare * totalTime) {
        decision.mainKey = byTime[0].first;
        decision.secondKey = byTime[1].first;
    } else if (const auto mix = keyMix(song, scores, model, model.secondKeyGain);
               mix && (mix->first == decision.mainKey || mix->second == decision.mainKey)) {
        decision.secondKey = mix->first == decision.mainKey ? mix->second : mix->first;
    }
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

KeyDecision segmentKey(const KeyEvidence& evidence, const KeyDecision& songKey,
                       const KeyModel& model) {
    KeyDecision decision;
    decision.mainKey = songKey.mainKey;
    decision.singleNote = songKey.singleNote;
    if (evidence.isEmpty() || songKey.singleNote) {
        decision.confidence = evidence.isEmpty() ? 0.0 : songKey.confidence;
        return decision;
    }
    const std::array<double, 24> scores = keyScores(evidence, model);
    if (songKey.secondKey >= 0 &&
        scores[size_t(songKey.secondKey)] > scores[size_t(songKey.mainKey)]) {
        decision.mainKey = songKey.secondKey;
    }
    decision.confidence = probability(scores, decision.mainKey);
    return decision;
}

}  // namespace HVXService
